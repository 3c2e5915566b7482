#pragma once
// The helper's commands: one request in, one answer out. Each command runs under a time limit
// of its own and answers with a failure rather than hang past it.

#include <string>

#include "answer.hpp"
#include "desktop.hpp"

namespace computer_use {

inline constexpr int protocol_version = 6;
inline constexpr int architecture_version = 1;
inline constexpr const char* helper_version = "0.1.0";

// Looks are scaled so that their longer side is at most this many pixels: a screen-sized image
// then stays far below the relay's 12,000,000-byte result limit even as incompressible noise
// (1,440 x 900 RGB is 3.9 MB, 5.2 MB in base64).
inline constexpr int look_long_side_limit = 1440;

Answer handle(Desktop& desktop, const std::string& cmd, const json& request);

// How long atspiWaitFor waits: its "timeoutMs", 5 s when none is given, at most 60 s.
std::chrono::milliseconds wait_limit(const json& args);

// The command groups, each in a file of its own.
struct Request {
  Desktop& desktop;
  const json& args;
  Clock::time_point deadline;
};
Answer diagnostics(const Request& request);
Answer check_permissions(const Request& request);
Answer user_context(const Request& request);
Answer mouse_position(const Request& request);
Answer open_browser_location(const Request& request);
Answer list_apps(const Request& request);
Answer list_roots(const Request& request);
Answer list_windows(const Request& request);
Answer frontmost(const Request& request);
Answer focused_element(const Request& request);
Answer hit_test(const Request& request);
Answer focus_window(const Request& request);
Answer look(const Request& request);
Answer screenshot(const Request& request);
Answer act(const Request& request);
Answer act_batch(const Request& request);
Answer read_text(const Request& request);
Answer wait_for(const Request& request);

}  // namespace computer_use
