#pragma once
// Parsing JSON that comes from outside the process with a bound on its nesting. The JSON library
// parses any depth, but copying, comparing and writing a value recurse once per level, so a few
// kilobytes of brackets from a peer would overflow the stack of whichever thread touched the
// value next. Text nested deeper than the bound is refused as if it did not parse.
//
// Peers send large values (screen images in the helper's answers run to megabytes), so the text
// is read by a fast validating parser and built into the JSON library's values in one pass.

#include <algorithm>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

namespace framework {

inline constexpr std::size_t json_depth_limit = 512;

// The deepest nesting of arrays and objects in `text`, counting no bracket inside a string;
// stops counting once past `limit`.
inline std::size_t json_nesting(std::string_view text, std::size_t limit = json_depth_limit) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      if (deepest > limit) return deepest;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

// Exactly one JSON value, or a discarded value when the text does not parse or nests deeper
// than `limit`. Never throws. Values come out as the JSON library itself would read them.
nlohmann::json parse_json(std::string_view text, std::size_t limit = json_depth_limit);

// Whether `text` is one JSON object whose member `key` is the boolean true: the answer that
// parse_json(text) would give, without building the value.
bool json_member_is_true(std::string_view text, std::string_view key, std::size_t limit = json_depth_limit);

// Whether `text` is valid UTF-8 without a NUL byte, the test GLib's g_utf8_validate makes.
bool valid_utf8(std::string_view text);

}  // namespace framework
