#include "computer_companion/pairing_code.hpp"

#include <array>
#include <cstdint>
#include <optional>

#include "build_settings.hpp"
#include "computer_companion/json_fields.hpp"

namespace corvanta::computer_companion {

namespace {

constexpr std::string_view pairing_executor_version = "0.5.1";
constexpr int pairing_protocol_version = 2;

const std::string malformed = "Pairing code is malformed.";
const std::string origin_invalid = "Pairing coordinator origin is invalid.";

bool text_equals(const json& value, std::string_view key, std::string_view expected) {
  const json* found = member(value, key);
  return found && found->is_string() && found->get_ref<const std::string&>() == expected;
}

// A JSON integer written without fraction or exponent; 1.0 is not 1 here.
bool integer_equals(const json& value, std::string_view key, std::int64_t expected) {
  const json* found = member(value, key);
  if (!found) return false;
  if (found->is_number_unsigned()) return expected >= 0 && found->get<std::uint64_t>() == std::uint64_t(expected);
  return found->is_number_integer() && found->get<std::int64_t>() == expected;
}

int base64url_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point of a well-formed sequence of one to three bytes starting at `at`, and its length.
std::optional<std::pair<std::uint32_t, std::size_t>> code_point_at(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  if (lead < 0x80) return std::pair<std::uint32_t, std::size_t>{lead, 1};
  auto continuation = [&](std::size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
  if ((lead & 0xE0) == 0xC0 && continuation(at + 1)) {
    return std::pair<std::uint32_t, std::size_t>{((lead & 0x1Fu) << 6) | (byte(at + 1) & 0x3Fu), 2};
  }
  if ((lead & 0xF0) == 0xE0 && continuation(at + 1) && continuation(at + 2)) {
    return std::pair<std::uint32_t, std::size_t>{
        ((lead & 0x0Fu) << 12) | ((byte(at + 1) & 0x3Fu) << 6) | (byte(at + 2) & 0x3Fu), 3};
  }
  return std::nullopt;
}

// The start of the character that ends just before `end`.
std::size_t previous_start(std::string_view text, std::size_t end) {
  std::size_t at = end - 1;
  while (at > 0 && end - at < 3 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto point = code_point_at(text, begin);
    if (!point || !is_white_space(point->first)) break;
    begin += point->second;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = previous_start(text, end);
    auto point = code_point_at(text, start);
    if (!point || start + point->second != end || !is_white_space(point->first)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::optional<std::string> decode_base64url(std::string_view text) {
  if (text.size() % 4 == 1) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() * 3 / 4);
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int value = base64url_value(c);
    if (value < 0) return std::nullopt;
    bits = (bits << 6) | std::uint32_t(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  // The bits of the last character that carry no data must be zero, so each code has one spelling.
  if (count > 0 && (bits & ((1u << count) - 1)) != 0) return std::nullopt;
  return bytes;
}

std::vector<std::string> trusted_coordinator_origins() {
  std::vector<std::string> origins;
  for (std::string_view origin : build_settings::trusted_coordinator_origins) origins.emplace_back(origin);
  return origins;
}

framework::Result<std::string> url_origin(std::string_view origin) {
  auto separator = origin.find("://");
  if (separator == std::string_view::npos) return framework::Error{origin_invalid};
  std::string_view scheme = origin.substr(0, separator);
  if (scheme != "https" && scheme != "http") return framework::Error{origin_invalid};
  std::string_view rest = origin.substr(separator + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return framework::Error{origin_invalid};
  return std::string(scheme) + "://" + std::string(authority);
}

std::string percent_encode(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                      byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (unreserved) {
      encoded.push_back(c);
    } else {
      encoded.push_back('%');
      encoded.push_back(hex[byte >> 4]);
      encoded.push_back(hex[byte & 0x0F]);
    }
  }
  return encoded;
}

framework::Result<PairingBundle> parse_pairing_code(std::string_view code, std::span<const std::string> trusted_origins) {
  std::string_view trimmed = trim_white_space(code);
  if (!trimmed.starts_with(pairing_code_prefix)) {
    return framework::Error{"Paste the full crvntc1 pairing code from Corvanta."};
  }
  if (trimmed.size() > pairing_code_limit) return framework::Error{"Pairing code is too large."};
  std::string_view encoded = trimmed.substr(pairing_code_prefix.size());
  while (!encoded.empty() && encoded.back() == '=') encoded.remove_suffix(1);
  auto bytes = decode_base64url(encoded);
  if (!bytes) return framework::Error{malformed};
  json object = json::parse(*bytes, nullptr, false);
  if (object.is_discarded()) return framework::Error{malformed};

  if (!integer_equals(object, "version", 1)) return framework::Error{"Pairing code version is unsupported."};

  PairingBundle bundle;
  auto origin = non_empty_text(object, "coordinatorOrigin");
  auto profile = non_empty_text(object, "profileId");
  if (!profile) profile = non_empty_text(object, "sessionId");
  auto pairing = non_empty_text(object, "pairingId");
  auto secret = non_empty_text(object, "secret");
  if (!origin || !profile || !pairing || !secret) return framework::Error{"Pairing code is incomplete."};

  if (!text_equals(object, "executorVersion", pairing_executor_version) ||
      !integer_equals(object, "protocolVersion", pairing_protocol_version)) {
    return framework::Error{"Version mismatch. This Corvanta build uses ternix-computer-use " +
                            std::string(pairing_executor_version) + " / protocol " +
                            std::to_string(pairing_protocol_version) + "."};
  }

  auto normal = url_origin(*origin);
  if (!normal) return framework::Error{normal.error()};
  if (normal.value() != *origin) return framework::Error{origin_invalid};
  if (!origin->starts_with("https://")) return framework::Error{"Pairing coordinator must use HTTPS."};
  bool trusted = false;
  for (const auto& candidate : trusted_origins) trusted = trusted || candidate == *origin;
  if (!trusted) return framework::Error{origin_invalid};

  bundle.coordinator_origin = std::move(*origin);
  bundle.profile_id = std::move(*profile);
  bundle.pairing_id = std::move(*pairing);
  bundle.secret = std::move(*secret);
  return bundle;
}

std::string expected_relay_url(const PairingBundle& bundle) {
  std::string_view authority = std::string_view(bundle.coordinator_origin).substr(std::string_view("https://").size());
  return "wss://" + std::string(authority) + "/sessions/" + percent_encode(bundle.profile_id) + "/computer/companion";
}

framework::Status validate_exchange(const json& reply, const PairingBundle& bundle) {
  auto url = non_empty_text(reply, "websocketUrl");
  if (!non_empty_text(reply, "connectionId") || !non_empty_text(reply, "credential") || !url) {
    return framework::Error{"Pairing response is incomplete."};
  }
  if (!text_equals(reply, "executorVersion", pairing_executor_version) ||
      !integer_equals(reply, "protocolVersion", pairing_protocol_version)) {
    return framework::Error{"Pairing response does not match this companion version."};
  }
  if (*url != expected_relay_url(bundle)) return framework::Error{"Pairing response returned an invalid computer relay."};
  return framework::success();
}

}  // namespace corvanta::computer_companion
