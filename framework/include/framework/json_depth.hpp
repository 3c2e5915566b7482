#pragma once
// Parsing JSON that comes from outside the process with a bound on its nesting. The JSON library
// parses any depth, but copying, comparing and writing a value recurse once per level, so a few
// kilobytes of brackets from a peer would overflow the stack of whichever thread touched the
// value next. Text nested deeper than the bound is refused as if it did not parse.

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
// than `limit`. Never throws.
inline nlohmann::json parse_json(std::string_view text, std::size_t limit = json_depth_limit) {
  if (json_nesting(text, limit) > limit) return nlohmann::json(nlohmann::json::value_t::discarded);
  return nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
}

}  // namespace framework
