#include "computer_companion/json_fields.hpp"

#include <limits>

namespace corvanta::computer_companion {

const json* member(const json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

std::optional<std::string> text_member(const json& value, std::string_view key) {
  const json* item = member(value, key);
  if (!item || !item->is_string()) return std::nullopt;
  return item->get<std::string>();
}

std::optional<std::string> non_empty_text(const json& value, std::string_view key) {
  auto text = text_member(value, key);
  if (!text || text->empty()) return std::nullopt;
  return text;
}

std::optional<bool> bool_member(const json& value, std::string_view key) {
  const json* item = member(value, key);
  if (!item || !item->is_boolean()) return std::nullopt;
  return item->get<bool>();
}

std::optional<double> number_member(const json& value, std::string_view key) {
  const json* item = member(value, key);
  if (!item || !item->is_number()) return std::nullopt;
  return item->get<double>();
}

std::optional<std::int64_t> signed_integer(const json& value) {
  if (value.is_number_unsigned()) {
    auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::int64_t> signed_member(const json& value, std::string_view key) {
  const json* item = member(value, key);
  return item ? signed_integer(*item) : std::nullopt;
}

std::optional<std::uint64_t> unsigned_integer(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    auto number = value.get<std::int64_t>();
    if (number >= 0) return static_cast<std::uint64_t>(number);
  }
  return std::nullopt;
}

json optional_json(const std::optional<bool>& value) { return value ? json(*value) : json(nullptr); }
json optional_json(const std::optional<std::uint64_t>& value) { return value ? json(*value) : json(nullptr); }

}  // namespace corvanta::computer_companion
