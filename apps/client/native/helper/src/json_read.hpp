/*
 * Reads optional members of a JSON request and yields absent instead of throwing when a member is
 * missing or of another type. member is the shared lookup; each typed reader checks the JSON type
 * before converting. number_value works the other way, writing a double as a JSON integer when it
 * is whole.
 */
#pragma once
// Tolerant readers for request members: a missing member, or one of another type, is absent.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace computer_use {

// Non-objects also yield null, so any parsed value, such as an array, may be passed.
inline const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

inline std::optional<std::string> text_member(const nlohmann::json& object, const char* key) {
  auto value = member(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

inline std::optional<double> number_member(const nlohmann::json& object, const char* key) {
  auto value = member(object, key);
  if (!value || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

inline std::optional<bool> bool_member(const nlohmann::json& object, const char* key) {
  auto value = member(object, key);
  if (!value || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

// Only integer-typed numbers count, so a float such as 3.0 is absent; unsigned values above
// INT64_MAX are absent rather than wrapping negative.
inline std::optional<std::int64_t> integer_member(const nlohmann::json& object, const char* key) {
  auto value = member(object, key);
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) {
    if (value->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(value->get<std::uint64_t>());
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  return std::nullopt;
}

// A whole number as a JSON integer, anything else as a JSON float.
inline nlohmann::json number_value(double value) {
  // The bound keeps the cast in range and below 2^53, where doubles hold every integer exactly:
  // 3.0 comes back as 3, while 2.5 stays 2.5.
  if (value >= -9.0e15 && value <= 9.0e15) {
    auto whole = static_cast<std::int64_t>(value);
    if (static_cast<double>(whole) == value) return whole;
  }
  return value;
}

}  // namespace computer_use
