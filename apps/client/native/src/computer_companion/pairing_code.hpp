#pragma once
// Computer pairing codes and the checks of the coordinator's pairing reply. A code is "crvntc1."
// and the unpadded base64url of a JSON object naming the coordinator, the profile, the pairing and
// its one-time secret; only a coordinator on the build's trusted list is accepted, so a pasted code
// can never point the client at a server of someone else's choosing. Pure functions; any thread.

#include <framework/result.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta::computer_companion {

using json = nlohmann::json;

inline constexpr std::string_view pairing_code_prefix = "crvntc1.";
inline constexpr std::size_t pairing_code_limit = 8192;

// The decoded code; lives for one pairing attempt only.
struct PairingBundle {
  std::string coordinator_origin;
  std::string profile_id;
  std::string pairing_id;
  std::string secret;
};

// The coordinator origins of this build, from the build settings.
std::vector<std::string> trusted_coordinator_origins();

framework::Result<PairingBundle> parse_pairing_code(std::string_view code,
                                                    std::span<const std::string> trusted_origins);
// The scheme ("http" or "https"), "://" and the authority; else "Pairing coordinator origin is invalid.".
framework::Result<std::string> url_origin(std::string_view origin);
// Every byte but A-Z, a-z, 0-9 and "-._~" as "%XX".
std::string percent_encode(std::string_view text);
// The relay URL the coordinator must hand back for this bundle.
std::string expected_relay_url(const PairingBundle& bundle);
framework::Status validate_exchange(const json& reply, const PairingBundle& bundle);

// Unpadded base64url (RFC 4648, section 5), strict: no other characters, no leftover bits.
std::optional<std::string> decode_base64url(std::string_view text);
// The text without Unicode white space at either end (UTF-8).
std::string_view trim_white_space(std::string_view text);

}  // namespace corvanta::computer_companion
