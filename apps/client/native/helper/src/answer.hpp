#pragma once
// One command's outcome: a result, or an error with a code a person can act on and a message.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace computer_use {

using json = nlohmann::json;

struct Answer {
  bool ok = true;
  json result;          // when ok
  std::string code;     // when not ok
  std::string message;
  // A look's image as base64, written as result.image.data straight into the answer line: base64
  // needs no escaping, and a text of megabytes is neither copied nor scanned on its way out.
  std::string image_data;

  static Answer success(json result) { return {true, std::move(result), {}, {}, {}}; }
  static Answer failure(std::string code, std::string message) {
    return {false, nullptr, std::move(code), std::move(message), {}};
  }
};

// The answer line of a request: {"id", "ok": true, "result"} or {"id", "ok": false, "error":
// {"code", "message"}}, compact, without its line feed.
inline std::string answer_line(const json& id, const Answer& answer) {
  auto dump = [](const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); };
  if (!answer.ok) {
    json object = {{"id", id}, {"ok", false}, {"error", {{"code", answer.code}, {"message", answer.message}}}};
    return dump(object);
  }
  std::string result = dump(answer.result);
  std::string line;
  if (!answer.image_data.empty()) {
    // Keys are written in order, so a result whose image holds an empty "data" begins with it.
    static constexpr std::string_view kEmptyImage = "{\"image\":{\"data\":\"\"";
    if (result.starts_with(kEmptyImage)) {
      std::string id_text = dump(id);
      line.reserve(id_text.size() + result.size() + answer.image_data.size() + 32);
      line.append("{\"id\":").append(id_text).append(",\"ok\":true,\"result\":");
      line.append(kEmptyImage.substr(0, kEmptyImage.size() - 1));
      line.append(answer.image_data);
      line.append(result, kEmptyImage.size() - 1, std::string::npos);
      line.push_back('}');
      return line;
    }
    json whole = answer.result;
    whole["image"]["data"] = answer.image_data;
    result = dump(whole);
  }
  std::string id_text = dump(id);
  line.reserve(id_text.size() + result.size() + 32);
  line.append("{\"id\":").append(id_text).append(",\"ok\":true,\"result\":").append(result).push_back('}');
  return line;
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
