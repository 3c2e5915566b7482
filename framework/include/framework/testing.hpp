#pragma once
// Seams for tests of the framework and of the programs built on it; an application never uses
// them. Main thread.

#include <functional>
#include <string>

namespace framework::testing {

// Called with the window's label and the address of every navigation the window guard refuses;
// an empty function stops the calls.
void observe_refused_navigations(std::function<void(const std::string& label, const std::string& uri)> observer);

}  // namespace framework::testing
