// Pairing codes as pasted or linked, the origin check, and the coordinator's exchange reply.
// The first byte picks the input's road: a raw code, a JSON object encoded as a code (so the
// fuzzer reaches the fields without spelling base64url), an origin, or an exchange reply.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "computer_companion/pairing_code.hpp"

using namespace corvanta::computer_companion;

namespace {

std::string encode_base64url(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (unsigned char byte : bytes) {
    bits = (bits << 8) | byte;
    count += 8;
    while (count >= 6) {
      count -= 6;
      out.push_back(alphabet[(bits >> count) & 0x3F]);
    }
  }
  if (count > 0) out.push_back(alphabet[(bits << (6 - count)) & 0x3F]);
  return out;
}

void check(bool condition) {
  if (!condition) std::abort();
}

void parse_code(std::string_view code) {
  static const std::vector<std::string> trusted = {"https://127.0.0.1:8788", "https://coordinator.example"};
  auto bundle = parse_pairing_code(code, trusted);
  if (!bundle) {
    check(!bundle.error().empty());
    return;
  }
  const auto& value = bundle.value();
  check(value.coordinator_origin == trusted[0] || value.coordinator_origin == trusted[1]);
  check(!value.profile_id.empty() && !value.pairing_id.empty() && !value.secret.empty());
  check(expected_relay_url(value).starts_with("wss://"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      parse_code(input);
      break;
    case 1:
      parse_code(std::string(pairing_code_prefix) + encode_base64url(input));
      break;
    case 2: {
      auto origin = url_origin(input);
      if (origin) {
        // An origin is its own origin.
        auto again = url_origin(origin.value());
        check(again && again.value() == origin.value());
      }
      auto trimmed = trim_white_space(input);
      check(trimmed.size() <= input.size());
      if (auto bytes = decode_base64url(input)) check(encode_base64url(*bytes) == input);
      break;
    }
    default: {
      PairingBundle bundle{"https://127.0.0.1:8788", "profile/1", "pairing", "secret"};
      json reply = json::parse(input, nullptr, false);
      auto status = validate_exchange(reply, bundle);
      if (!status) check(!status.error().empty());
      break;
    }
  }
  return 0;
}
