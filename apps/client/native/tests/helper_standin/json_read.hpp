#pragma once
// Tolerant readers for request members: a missing member, or one of another type, is absent.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace standin {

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

inline std::optional<std::int64_t> integer_member(const nlohmann::json& object, const char* key) {
  auto value = member(object, key);
  if (!value) return std::nullopt;
  if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
  if (value->is_number_unsigned() && value->get<std::uint64_t>() <= INT64_MAX) return value->get<std::int64_t>();
  return std::nullopt;
}

}  // namespace standin
