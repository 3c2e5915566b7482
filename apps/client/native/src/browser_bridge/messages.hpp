#pragma once
// The messages of the bridge socket: the extension's "hello" and "result", the client's "pair",
// and the profile entries listed to the page. Read key by key: a missing or mistyped key counts
// as absent.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta::browser_bridge {

inline constexpr int HANDSHAKE_VERSION = 1;
inline constexpr std::size_t MAX_PROFILE_ID_BYTES = 100;

// 1 to 100 bytes, each an ASCII letter, digit, "_" or "-".
bool valid_profile_id(std::string_view id);

// The profile id of a valid hello: "type" "hello", "version" the integer 1 (1.0 is not), a valid
// "profileId". Other keys are ignored.
std::optional<std::string> parse_hello(const nlohmann::json& frame);

struct PairResult {
  std::string id;
  bool ok = false;  // only the JSON true counts as success
};

// A frame whose "type" is "result" and whose "id" is a text.
std::optional<PairResult> parse_result(const nlohmann::json& frame);

nlohmann::json pair_message(const std::string& id, const std::string& pairing_code);

// "Chrome profile · " and the last six characters of the id (all of a shorter one).
std::string profile_label(std::string_view id);

}  // namespace corvanta::browser_bridge
