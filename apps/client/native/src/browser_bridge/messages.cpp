/*
 * Checks and builds the bridge's JSON messages. parse_hello and parse_result accept a frame only
 * when its "type" matches and each field has the exact JSON kind required; any other frame yields
 * nullopt. pair_message builds the outgoing request, and profile_label turns a profile id into a
 * display name. member and is_text let every lookup tolerate non-objects and absent keys without
 * throwing.
 */
#include "browser_bridge/messages.hpp"

#include <algorithm>

namespace corvanta::browser_bridge {

namespace {

const nlohmann::json* member(const nlohmann::json& frame, const char* key) {
  // Arrays, strings and other non-objects give nullptr, so callers never need to check the frame's
  // kind first.
  if (!frame.is_object()) return nullptr;
  auto found = frame.find(key);
  return found == frame.end() ? nullptr : &*found;
}

bool is_text(const nlohmann::json* value, std::string_view text) {
  return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == text;
}

}  // namespace

bool valid_profile_id(std::string_view id) {
  if (id.empty() || id.size() > MAX_PROFILE_ID_BYTES) return false;
  // Only ASCII letters, digits, '_' and '-' pass; bytes from 0x80 up match no range. For example,
  // "Default" is accepted, and "Profile 1" is refused because of its space.
  return std::all_of(id.begin(), id.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

std::optional<std::string> parse_hello(const nlohmann::json& frame) {
  if (!is_text(member(frame, "type"), "hello")) return std::nullopt;
  // Integers parse as integer kinds, so 1.0 or 1e0 (floating kinds) are refused here.
  const auto* version = member(frame, "version");
  if (version == nullptr || !version->is_number_integer()) return std::nullopt;
  // The number is read as signed or unsigned according to how it was stored, so a negative version
  // is never compared as a huge unsigned value.
  if (version->is_number_unsigned() ? version->get<std::uint64_t>() != HANDSHAKE_VERSION
                                    : version->get<std::int64_t>() != HANDSHAKE_VERSION)
    return std::nullopt;
  const auto* profile = member(frame, "profileId");
  if (profile == nullptr || !profile->is_string()) return std::nullopt;
  const auto& id = profile->get_ref<const std::string&>();
  if (!valid_profile_id(id)) return std::nullopt;
  return id;
}

std::optional<PairResult> parse_result(const nlohmann::json& frame) {
  if (!is_text(member(frame, "type"), "result")) return std::nullopt;
  const auto* id = member(frame, "id");
  if (id == nullptr || !id->is_string()) return std::nullopt;
  const auto* ok = member(frame, "ok");
  // A missing or non-boolean "ok" counts as false, so only an explicit true reports success.
  return PairResult{id->get<std::string>(), ok != nullptr && ok->is_boolean() && ok->get<bool>()};
}

nlohmann::json pair_message(const std::string& id, const std::string& pairing_code) {
  return {{"id", id}, {"pairingCode", pairing_code}, {"type", "pair"}};
}

std::string profile_label(std::string_view id) {
  constexpr std::size_t shown = 6;
  // For example, "abcdefgh" becomes the label ending in "cdefgh", while ids of six bytes or fewer
  // are shown whole. The cut is by bytes, which matches characters for ids that valid_profile_id
  // accepted.
  return "Chrome profile \u00b7 " + std::string(id.size() > shown ? id.substr(id.size() - shown) : id);
}

}  // namespace corvanta::browser_bridge
