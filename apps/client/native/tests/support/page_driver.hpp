#pragma once
// Drives the pages of a real application with the client's context from a test: the main loop
// runs on the test's thread while a scenario runs on a thread of its own and reaches the pages
// through the main thread. Every wait ends at a deadline.

#include <chrono>
#include <framework/app.hpp>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace page_test {

using json = nlohmann::json;

inline constexpr auto deadline = std::chrono::seconds(20);

// Runs the client's context (window "main") with the services the page calls, under the
// identifier given, and `scenario` once the loop is ready; the application ends with it.
void with_app(const char* identifier, std::function<void(const framework::AppHandle&)> scenario);

// The same with what `configure` adds to the application (hooks, services) in place of the four
// services; `on_exit` sees the exit event.
void with_app(const char* identifier, const std::function<void(framework::Builder&)>& configure,
              std::function<void(const framework::AppHandle&)> scenario,
              std::function<void(const framework::AppHandle&)> on_exit = {});

// Runs a function body in the page of window `label` and gives its result (a promise is awaited)
// as parsed JSON; a string starting "error:" when the call itself failed.
json in_page(const framework::AppHandle& app, std::string label, std::string body);

// Waits until the page of `label` evaluates `ready` to true; false at the deadline.
bool loaded(const framework::AppHandle& app, const std::string& label, const std::string& ready);

// Main thread: the screen position of a point of the window's web view.
struct Point {
  int x = 0, y = 0;
};
Point on_screen(const framework::AppHandle& app, const std::string& label, double x, double y);

}  // namespace page_test
