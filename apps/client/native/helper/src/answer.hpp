#pragma once
// One command's outcome: a result, or an error with a code a person can act on and a message.

#include <nlohmann/json.hpp>
#include <string>

namespace computer_use {

using json = nlohmann::json;

struct Answer {
  bool ok = true;
  json result;          // when ok
  std::string code;     // when not ok
  std::string message;

  static Answer success(json result) { return {true, std::move(result), {}, {}}; }
  static Answer failure(std::string code, std::string message) {
    return {false, nullptr, std::move(code), std::move(message)};
  }
};

// The answer line of a request: {"id", "ok": true, "result"} or {"id", "ok": false, "error":
// {"code", "message"}}, compact, without its line feed.
inline std::string answer_line(const json& id, const Answer& answer) {
  json object = {{"id", id}, {"ok", answer.ok}};
  if (answer.ok)
    object["result"] = answer.result;
  else
    object["error"] = {{"code", answer.code}, {"message", answer.message}};
  return object.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The error codes the helper answers with.
namespace codes {
inline constexpr const char* bad_request = "bad_request";
inline constexpr const char* unknown_command = "unknown_command";
inline constexpr const char* invalid_arguments = "invalid_arguments";
inline constexpr const char* invalid_action = "invalid_action";
inline constexpr const char* invalid_target = "invalid_target";
inline constexpr const char* display_unavailable = "display_unavailable";
inline constexpr const char* accessibility_unavailable = "accessibility_unavailable";
inline constexpr const char* not_responding = "not_responding";
inline constexpr const char* window_not_found = "window_not_found";
inline constexpr const char* window_not_viewable = "window_not_viewable";
inline constexpr const char* unknown_look = "unknown_look";
inline constexpr const char* stale_look = "stale_look";
inline constexpr const char* unknown_ref = "unknown_ref";
inline constexpr const char* target_outside_window = "target_outside_window";
inline constexpr const char* target_obscured = "target_obscured";
inline constexpr const char* focus_failed = "focus_failed";
inline constexpr const char* own_window_refused = "own_window_refused";
inline constexpr const char* capture_failed = "capture_failed";
inline constexpr const char* input_failed = "input_failed";
inline constexpr const char* unsupported_on_linux = "unsupported_on_linux";
inline constexpr const char* no_default_browser = "no_default_browser";
inline constexpr const char* internal_error = "internal_error";
}  // namespace codes

}  // namespace computer_use
