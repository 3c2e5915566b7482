#pragma once
// Seams for tests of the framework and of the programs built on it; an application never uses
// them. Main thread.

#include <functional>
#include <string>

namespace framework::testing {

// Called with the window's label and the address of every navigation the window guard refuses;
// an empty function stops the calls.
void observe_refused_navigations(std::function<void(const std::string& label, const std::string& uri)> observer);

// Called with the command of every call that reached the UI process through the page extension
// rather than the command channel; an empty function stops the calls.
void observe_page_extension_calls(std::function<void(const std::string& command)> observer);

}  // namespace framework::testing
