#pragma once
// Tolerant readers of JSON members for the companion: a member that is missing, or of another
// type than the one asked for, reads as absent. Wire and file values are never trusted to have
// the shape their peer promised.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta::computer_companion {

using json = nlohmann::json;

// The member `key` of an object, or null when `value` is no object or lacks it.
const json* member(const json& value, std::string_view key);

std::optional<std::string> text_member(const json& value, std::string_view key);
// A text member that is present and not empty.
std::optional<std::string> non_empty_text(const json& value, std::string_view key);
std::optional<bool> bool_member(const json& value, std::string_view key);
// Any JSON number, integer or fraction, as a double.
std::optional<double> number_member(const json& value, std::string_view key);
// An integer written without fraction or exponent that fits a signed 64-bit value.
std::optional<std::int64_t> signed_integer(const json& value);
std::optional<std::int64_t> signed_member(const json& value, std::string_view key);
// An integer written without fraction or exponent from 0 to 2^64-1.
std::optional<std::uint64_t> unsigned_integer(const json& value);

// A value that may be unknown, as JSON: null when it is.
json optional_json(const std::optional<bool>& value);
json optional_json(const std::optional<std::uint64_t>& value);

}  // namespace corvanta::computer_companion
