#pragma once
// Compact JSON text of a value, byte for byte as the JSON library's dump(-1, ' ', false,
// error_handler_t::replace) writes it (what peers are sent), in a fraction of its time: the
// library decodes every byte of every text. Numbers with a fraction, invalid UTF-8 and binary
// values are still written by the library itself.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace corvanta::computer_companion {

// Appends the value's text to `out`.
void append_json_text(std::string& out, const nlohmann::json& value);
// Appends the text of a JSON string holding `text`.
void append_json_string(std::string& out, std::string_view text);

inline std::string json_text(const nlohmann::json& value) {
  std::string out;
  append_json_text(out, value);
  return out;
}

}  // namespace corvanta::computer_companion
