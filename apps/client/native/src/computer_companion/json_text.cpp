#include "computer_companion/json_text.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <framework/json_depth.hpp>

namespace corvanta::computer_companion {

using json = nlohmann::json;

namespace {

std::string json_text_by_library(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

template <class Integer>
void append_json_integer(std::string& out, Integer value) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  // Eight bytes at a time: whether any is outside ASCII, and whether any must be escaped (below
  // 0x20, a quote, a backslash). Most texts are then copied whole.
  constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
  auto below = [](std::uint64_t word, unsigned char bound) { return (word - ones * bound) & ~word & highs; };
  std::uint64_t high = 0, special = 0;
  for (std::size_t i = 0; i < text.size(); i += 8) {
    // The last word is filled up with a plain letter.
    std::uint64_t word = ones * 'a';
    std::memcpy(&word, text.data() + i, std::min<std::size_t>(8, text.size() - i));
    high |= word;
    special |= below(word, 0x20) | below(word ^ (ones * '"'), 1) | below(word ^ (ones * '\\'), 1);
  }
  // The library replaces invalid UTF-8 its own way; valid_utf8 also turns away a NUL, which the
  // library would escape like any control character, so such texts go to it too.
  if ((high & highs) != 0 && !framework::valid_utf8(text)) {
    out += json_text_by_library(json(std::string(text)));
    return;
  }
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  if (!special) {
    out.append(text);
    out.push_back('"');
    return;
  }
  std::size_t plain_from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, plain_from, i - plain_from);
    plain_from = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        static constexpr char hex[] = "0123456789abcdef";
        const char escaped[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xf]};
        out.append(escaped, sizeof escaped);
      }
    }
  }
  out.append(text, plain_from, text.size() - plain_from);
  out.push_back('"');
}

void append_json_text(std::string& out, const json& value) {
  switch (value.type()) {
    case json::value_t::null: out += "null"; return;
    case json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case json::value_t::number_integer: append_json_integer(out, value.get<json::number_integer_t>()); return;
    case json::value_t::number_unsigned: append_json_integer(out, value.get<json::number_unsigned_t>()); return;
    case json::value_t::string: append_json_string(out, value.get_ref<const json::string_t&>()); return;
    case json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : value.get_ref<const json::array_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        append_json_text(out, element);
      }
      out.push_back(']');
      return;
    }
    case json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : value.get_ref<const json::object_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        append_json_string(out, key);
        out.push_back(':');
        append_json_text(out, member);
      }
      out.push_back('}');
      return;
    }
    case json::value_t::number_float:
    case json::value_t::binary:
    case json::value_t::discarded:
      out += json_text_by_library(value);
      return;
  }
}

}  // namespace corvanta::computer_companion
