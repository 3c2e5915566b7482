#pragma once
// Starting an application for the relay by its bundle id (on Linux its desktop-file id), through
// the platform's launcher and never through the computer-use helper, and the fixed list of
// applications the companion never launches, looks at or acts on: terminals and shells, password
// and key managers, system settings, the login window, the security agent and the client itself.
// Everything here may be used from any thread; `launch` runs on the caller's executor.

#include <array>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <framework/result.hpp>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta::computer_launch {

using json = nlohmann::json;

// The launcher's command line is `program`, `leading_args`, then the bundle id.
struct Launcher {
  std::filesystem::path program;
  std::vector<std::string> leading_args;
  std::chrono::steady_clock::duration limit = std::chrono::seconds(10);
};

// The platform's own launcher.
Launcher platform_launcher();

// The 25 blocked names, lower case, in the order the relay is told them.
const std::array<std::string_view, 25>& blocked_names();

// True when the text, trimmed of white space and lower-cased, is one of the blocked names.
bool app_is_blocked(std::string_view name);

// The "bundleId" of launch parameters once it is well formed and not blocked; else the error
// text the relay receives.
framework::Result<std::string> bundle_id(const json& params);

// Checks the parameters, runs the launcher and waits for it at most `launcher.limit`; gives the
// launch result {"bundleId", "launched": true, "windowReady": false} or an error text.
boost::asio::awaitable<framework::Result<json>> launch(json params, Launcher launcher = platform_launcher());

}  // namespace corvanta::computer_launch
