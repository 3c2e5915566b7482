#pragma once
// What the launch rules ask of the platform. Both may be used from any thread.

#include <span>
#include <string>
#include <string_view>

namespace corvanta::computer_launch {

// The names this platform blocks beside the 25, lower case, in the order the relay is told them.
std::span<const std::string_view> platform_blocked_names();

// Whether this platform's application ids hold a dot (bundle ids) or need not (desktop ids).
bool ids_hold_a_dot();

// True when one of `keys` (folded names) is the desktop id, without its ".desktop", of an
// installed application that is a terminal emulator or runs in a terminal.
bool installed_terminal(std::span<const std::string> keys);

}  // namespace corvanta::computer_launch
