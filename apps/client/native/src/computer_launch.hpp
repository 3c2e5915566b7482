#pragma once
// Starting an application for the relay by its bundle id (on Linux its desktop-file id), through
// the platform's launcher and never through the computer-use helper, and the applications the
// companion never launches, looks at or acts on: terminals and shells, password and key managers,
// system settings, the login window, the security agent and the client itself. They are fixed
// lists of names, 25 everywhere and more per platform, and on Linux every installed desktop entry
// of a terminal emulator. Everything here may be used from any thread; `launch` runs on the
// caller's executor.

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

// Every name the relay is told is blocked: the 25 in their order, then this platform's own.
std::vector<std::string_view> reported_blocked_names();

// A name as the blocked test compares it: trimmed of white space and lower-cased.
std::string folded_name(std::string_view name);

// True when the folded name, or the folded name without a ".desktop" suffix, is a blocked name or
// the desktop id of an installed application that is a terminal emulator or runs in one.
bool app_is_blocked(std::string_view name);

// Whether `id` is well formed: at most 255 bytes of non-empty parts of letters, digits and '-'
// joined by dots. A bundle id needs two parts or more; a desktop id may be one part alone
// (firefox-esr), and its parts may also hold '_' (qterminal_drop).
bool well_formed(std::string_view id, bool dot_required);

// The "bundleId" of launch parameters once it is well formed and not blocked; else the error
// text the relay receives.
framework::Result<std::string> bundle_id(const json& params);

// Checks the parameters, runs the launcher and waits for it at most `launcher.limit`; gives the
// launch result {"bundleId", "launched": true, "windowReady": false} or an error text.
boost::asio::awaitable<framework::Result<json>> launch(json params, Launcher launcher = platform_launcher());

}  // namespace corvanta::computer_launch
