#pragma once
// The client's single entry and its application shell: the two records of managed state, the
// setup and exit hooks, and the dispatch of the five native commands.

#include <framework/app.hpp>

#include <memory>
#include <optional>
#include <string>

#include "browser_bridge/bridge.hpp"
#include "computer_companion/companion.hpp"

namespace corvanta {

// Decides between Chrome's native-messaging host and the desktop application, builds the
// application and runs it. Never returns.
[[noreturn]] void run(int argc, char** argv);

inline constexpr const char* bridge_startup_error =
    "Could not register Chrome pairing. Reopen Corvanta from Applications and try again.";

struct NativeBrowser {
  std::shared_ptr<browser_bridge::Bridge> bridge;
  std::optional<std::string> startup_error;
};

struct NativeComputer {
  computer_companion::Companion companion;
};

// Main thread, once the event loop is ready: starts the bridge and the companion. Never fails.
framework::Status setup_app(const framework::AppHandle& app);

// Main thread, every run event: on exit, blocks until the companion has shut down, then ends the
// coordinator requests still waiting.
void on_run_event(const framework::AppHandle& app, framework::RunEvent event);

// Main thread: answers the five native commands; returns whether it took the call.
bool dispatch_command(const framework::AppHandle& app, framework::Invoke& invoke);

}  // namespace corvanta
