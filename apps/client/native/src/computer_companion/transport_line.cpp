// The helper's request and answer lines, its errors and where its executable lies.
#include <atomic>
#include <cstdint>
#include <framework/json_depth.hpp>
#include <system_error>

#include "computer_companion/transport.hpp"
#include "computer_companion/json_text.hpp"
#include "computer_companion/transport_platform.hpp"

namespace corvanta::computer_companion::transport {

namespace {

// Starts at 1 and fetch_add returns the value before the increment, so the first id is "req_1",
// then "req_2"; being atomic, concurrent operations on different threads never draw the same
// number.
std::atomic<std::uint64_t> SEQUENCE{1};

// The six characters C's isspace accepts in the "C" locale; trimmed strips them, including the
// line feed that ends each answer line.
constexpr std::string_view white_space = " \t\n\r\f\v";

}  // namespace

HelperError HelperError::unavailable(std::string message) {
  return HelperError{std::move(message), std::string("computer_executor_unavailable")};
}

// With code "denied" and message "x" this gives "denied: x"; a present but empty code still gives
// ": x".
std::string HelperError::display() const { return code ? *code + ": " + message : message; }

// An explicit folder wins over the running executable's folder, and every failure is mapped to the
// unavailable code so callers see one kind of transport error.
HelperResult<std::filesystem::path> sidecar_path(const std::optional<std::filesystem::path>& folder) {
  std::filesystem::path directory;
  if (folder) {
    directory = *folder;
  } else {
    auto executable = running_executable();
    if (!executable) return HelperError::unavailable(executable.error());
    directory = executable.value().parent_path();
  }
  // A bare executable name such as "exe" has an empty parent_path, and an explicit empty folder
  // also lands here.
  if (directory.empty()) return HelperError::unavailable("Executable directory unavailable");
  auto path = directory / helper_executable_name;
  std::error_code ec;
  // The error_code overload does not throw, so a permission error or a missing file both count as
  // missing; a symlink to a regular file passes.
  if (!std::filesystem::is_regular_file(path, ec)) {
    return HelperError::unavailable("The bundled computer-use helper is missing. Reinstall Corvanta.");
  }
  return path;
}

std::string next_request_id() { return "req_" + std::to_string(SEQUENCE.fetch_add(1)); }

// Args that are not an object, such as an array or null, add nothing. An args "id" overwrites the
// request id because it is assigned later. For example, {"x":1,"id":"a","cmd":"z"} with cmd
// "click" gives {"cmd":"click","id":"a","x":1}.
json request_object(std::string id, const std::string& cmd, const json& args) {
  json request = json::object();
  request["id"] = std::move(id);
  if (args.is_object()) {
    for (const auto& [key, value] : args.items()) {
      if (key != "cmd") request[key] = value;
    }
  }
  request["cmd"] = cmd;
  return request;
}

// Relies on object_t iterating its keys in sorted order, and merges "cmd" and "id" into that
// sequence so the bytes match request_object's dump.
std::string request_line(std::string_view id, const std::string& cmd, const json& args) {
  // The members in the order of the object's sorted keys.
  std::string line = "{";
  auto key = [&line](std::string_view name) {
    // A size above 1 means a member already follows the opening brace.
    if (line.size() > 1) line.push_back(',');
    append_json_string(line, name);
    line.push_back(':');
  };
  bool cmd_written = false, id_written = false;
  if (args.is_object()) {
    for (const auto& [name, value] : args.get_ref<const json::object_t&>()) {
      // "cmd" goes before the first key not below it; an args "cmd" is then skipped, so the
      // caller's cmd always wins.
      if (!cmd_written && name >= "cmd") {
        key("cmd");
        append_json_string(line, cmd);
        cmd_written = true;
      }
      if (name == "cmd") continue;
      if (name == "id") {
        id_written = true;
      } else if (!id_written && name > "id") {
        key("id");
        append_json_string(line, id);
        id_written = true;
      }
      key(name);
      append_json_text(line, value);
    }
  }
  // Covers args that are not an object, empty args, and args whose keys all sort before "cmd" or
  // "id".
  if (!cmd_written) {
    key("cmd");
    append_json_string(line, cmd);
  }
  if (!id_written) {
    key("id");
    append_json_string(line, id);
  }
  line.append("}\n");
  return line;
}

namespace {

std::string_view trimmed(std::string_view line) {
  auto first = line.find_first_not_of(white_space);
  // An all-white line yields an empty view; otherwise " {..}\n" becomes "{..}".
  return first == std::string_view::npos ? std::string_view{} : line.substr(first, line.find_last_not_of(white_space) - first + 1);
}

}  // namespace

// Trims exactly as helper_response does, so surrounding white space and the line feed do not
// change the verdict.
bool helper_succeeded(std::string_view line) { return framework::json_member_is_true(trimmed(line), "ok"); }

HelperResult<json> helper_response(std::string_view line) {
  line = trimmed(line);
  json answer = framework::parse_json(line);
  // Only an unparsable line is a transport failure; a parsed answer reporting failure keeps the
  // helper's own code below.
  if (answer.is_discarded()) return HelperError::unavailable("The computer-use helper returned malformed output.");

  auto ok = answer.is_object() ? answer.find("ok") : answer.end();
  // Success needs "ok" to be the boolean true; "ok":1 or "ok":"true" falls through to the failure
  // path.
  if (answer.is_object() && ok != answer.end() && ok->is_boolean() && ok->get<bool>()) {
    auto result = answer.find("result");
    // Moved out, not copied: a result can hold a screen image of megabytes.
    return result == answer.end() ? json(nullptr) : std::move(*result);
  }

  // Each field keeps its default unless the answer's "error" holds a string there. For example,
  // {"ok":false,"error":{"code":"denied"}} displays as "denied: The computer-use helper command
  // failed."
  HelperError error{"The computer-use helper command failed.", std::nullopt};
  auto detail = answer.is_object() ? answer.find("error") : answer.end();
  if (answer.is_object() && detail != answer.end() && detail->is_object()) {
    if (auto code = detail->find("code"); code != detail->end() && code->is_string()) error.code = code->get<std::string>();
    if (auto message = detail->find("message"); message != detail->end() && message->is_string()) {
      error.message = message->get<std::string>();
    }
  }
  return error;
}

}  // namespace corvanta::computer_companion::transport
