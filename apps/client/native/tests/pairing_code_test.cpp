/*
 * The tests build pairing codes by hand: a JSON object is dumped, encoded as base64url without
 * padding, prefixed with "crvntc1.", and parsed against the fixed trusted list. Each check
 * compares only the error text, with an empty string meaning success. When a code has several
 * faults, the message shows which check ran first: the prefix before the size, decoding before the
 * version, and the version before completeness. The later tests cover the helpers the pairing path
 * relies on: url_origin, percent_encode, trim_white_space, and validate_exchange for the
 * coordinator's reply.
 */
#include <gtest/gtest.h>

#include "build_settings.hpp"
#include "computer_companion/pairing_code.hpp"

namespace {

namespace cc = corvanta::computer_companion;
using json = nlohmann::json;

// The good object's origin is the first entry. parse_error passes this whole list to every parse.
const std::vector<std::string> trusted = {"https://coordinator.example:8443", "https://127.0.0.1:8788"};

// Each byte adds 8 bits to bits, and characters come out 6 bits at a time from the top of what is
// pending. Older high bits may shift out of the 32-bit word, but only the low count+6 bits are
// ever read. Example: "{}" is 0x7B 0x7D. The first 12 bits give "e3", and the last 4 bits 1101 are
// padded to 110100, giving "0", so the code body is "e30".
std::string base64url(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (unsigned char c : bytes) {
    bits = (bits << 8) | c;
    count += 8;
    while (count >= 6) {
      count -= 6;
      out.push_back(alphabet[(bits >> count) & 0x3F]);
    }
  }
  // Leftover bits are shifted left and padded with zero bits into one final character. No "="
  // padding is added.
  if (count > 0) out.push_back(alphabet[(bits << (6 - count)) & 0x3F]);
  return out;
}

// The reference bundle. The profile id holds a space and a slash, so percent-encoding shows up in
// the relay URL checks below.
json good_object() {
  return {{"version", 1},
          {"coordinatorOrigin", "https://coordinator.example:8443"},
          {"profileId", "profile 7/a"},
          {"pairingId", "pair-1"},
          {"secret", "s3cret"},
          {"executorVersion", "0.5.1"},
          {"protocolVersion", 2}};
}

// The prefix is 8 characters, which is why the FailuresNameTheirCauseInCheckOrder test takes
// good.substr(8) as the body.
std::string code_of(const std::string& json_text) { return "crvntc1." + base64url(json_text); }
std::string code_of(const json& object) { return code_of(object.dump()); }

std::string parse_error(const std::string& code) {
  auto parsed = cc::parse_pairing_code(code, trusted);
  return parsed ? "" : parsed.error();
}

// Returns a copy with key set to value. If value is the discarded marker, the key is removed
// instead.
json with(json object, const std::string& key, json value) {
  if (value.is_discarded()) {
    object.erase(key);
  } else {
    object[key] = std::move(value);
  }
  return object;
}

// A discarded value never comes out of a dumped object, so it can serve as the marker for a
// missing key in with().
const json absent = json(json::value_t::discarded);

// Surrounding white space is trimmed, including the ideographic space U+3000 at the end, and the
// fields come back exactly as written.
TEST(PairingCode, AGoodCodeGivesItsBundleUnchanged) {
  auto parsed = cc::parse_pairing_code(" \n\t" + code_of(good_object()) + "\r\n \u3000", trusted);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed.value().coordinator_origin, "https://coordinator.example:8443");
  EXPECT_EQ(parsed.value().profile_id, "profile 7/a");
  EXPECT_EQ(parsed.value().pairing_id, "pair-1");
  EXPECT_EQ(parsed.value().secret, "s3cret");
}

// A profileId that is missing, empty, or not a string lets sessionId supply the profile id.
TEST(PairingCode, SessionIdStandsInForAMissingProfileId) {
  for (json profile : {absent, json(""), json(7)}) {
    SCOPED_TRACE(profile.dump());
    auto object = with(with(good_object(), "profileId", profile), "sessionId", "session-9");
    auto parsed = cc::parse_pairing_code(code_of(object), trusted);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed.value().profile_id, "session-9");
  }
}

// Sizes: 8 prefix bytes plus 8185 gives 8193, one past the limit. Without the prefix, even 9000
// bytes report the prefix message first. "e30AA" leaves one lone character, which holds only 6
// bits and no whole byte. "e31" ends in 110101, whose two unused low bits are not zero. "e30" has
// them clear, decodes to "{}", and so fails only on the version. A version written as 1.0 or 1e0
// is refused even though it equals 1, and a protocolVersion of 2.0 likewise counts as a mismatch.
TEST(PairingCode, FailuresNameTheirCauseInCheckOrder) {
  const std::string prefix_message = "Paste the full crvntc1 pairing code from Corvanta.";
  const std::string malformed = "Pairing code is malformed.";
  const std::string version = "Pairing code version is unsupported.";
  const std::string incomplete = "Pairing code is incomplete.";
  const std::string mismatch = "Version mismatch. This Corvanta build uses ternix-computer-use 0.5.1 / protocol 2.";
  const std::string invalid_origin = "Pairing coordinator origin is invalid.";
  std::string good = code_of(good_object());
  std::string body = good.substr(8);
  struct Case {
    std::string name, code, error;
  };
  std::vector<Case> cases = {
      {"no prefix", body, prefix_message},
      {"prefix in upper case", "CRVNTC1." + body, prefix_message},
      {"9000 bytes without prefix", std::string(9000, 'A'), prefix_message},
      {"8193 bytes with prefix", "crvntc1." + std::string(8185, 'A'), "Pairing code is too large."},
      {"exactly the prefix", "crvntc1.", malformed},
      {"a blank inside", "crvntc1." + body.substr(0, 10) + " " + body.substr(10), malformed},
      {"standard alphabet plus", "crvntc1.+" + body.substr(1), malformed},
      {"standard alphabet slash", "crvntc1./" + body.substr(1), malformed},
      {"an equals sign inside", "crvntc1." + body.substr(0, 4) + "=" + body.substr(4), malformed},
      {"a lone last character", "crvntc1.e30AA", malformed},
      {"leftover bits set", "crvntc1.e31", malformed},
      {"leftover bits clear", "crvntc1.e30", version},
      {"not JSON", code_of(std::string("not json")), malformed},
      {"two JSON values", code_of(std::string("{} {}")), malformed},
      {"version 2", code_of(with(good_object(), "version", 2)), version},
      {"version as text", code_of(with(good_object(), "version", "1")), version},
      {"version 1.0", code_of(std::string(R"({"version":1.0})")), version},
      {"version 1e0", code_of(std::string(R"({"version":1e0})")), version},
      {"version missing", code_of(with(good_object(), "version", absent)), version},
      {"an array", code_of(json::array({1})), version},
      {"a number", code_of(json(1)), version},
      {"a text", code_of(json("x")), version},
      {"origin missing", code_of(with(good_object(), "coordinatorOrigin", absent)), incomplete},
      {"profile empty", code_of(with(good_object(), "profileId", "")), incomplete},
      {"pairing id a number", code_of(with(good_object(), "pairingId", 4)), incomplete},
      {"secret empty", code_of(with(good_object(), "secret", "")), incomplete},
      {"executor version", code_of(with(good_object(), "executorVersion", "0.5.2")), mismatch},
      {"protocol version 3", code_of(with(good_object(), "protocolVersion", 3)), mismatch},
      {"protocol version 2.0", code_of(std::string(R"({"version":1,"coordinatorOrigin":"https://coordinator.example:8443","profileId":"p","pairingId":"q","secret":"s","executorVersion":"0.5.1","protocolVersion":2.0})")), mismatch},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    EXPECT_EQ(parse_error(item.code), item.error);
  }
}

// One, two or even four "=" characters appended to the unpadded code are all accepted. By
// contrast, an "=" inside the code is malformed.
TEST(PairingCode, PaddingAtTheEndIsIgnored) {
  for (std::string padding : {"=", "==", "===="}) {
    SCOPED_TRACE(padding);
    EXPECT_EQ(parse_error(code_of(good_object()) + padding), "");
  }
}

TEST(PairingCode, SizeIsCountedAfterTrimmingWithThePrefix) {
  // 8192 bytes in all, the prefix included, pass the size check (and then fail to decode).
  std::string at_limit = "crvntc1." + std::string(8184, 'A');
  // The spaces on both sides are trimmed before counting, leaving exactly 8192 bytes. The 'A' run
  // then decodes to zero bytes, which are not JSON, hence the malformed message.
  EXPECT_EQ(parse_error("  " + at_limit + "  "), "Pairing code is malformed.");
}

// The origin must appear in the trusted list exactly as written. Any path (even "/"), query,
// fragment, user info, upper-case scheme or host, or a dropped port fails. Plain http gets its own
// message, while other schemes and a missing scheme count as invalid.
TEST(PairingCode, OnlyATrustedHttpsOriginInNormalFormIsAccepted) {
  const std::string invalid = "Pairing coordinator origin is invalid.";
  struct Case {
    std::string origin, error;
  };
  std::vector<Case> cases = {
      {"https://coordinator.example:8443", ""},
      {"https://coordinator.example:8443/", invalid},
      {"https://coordinator.example:8443/path", invalid},
      {"https://coordinator.example:8443?q=1", invalid},
      {"https://coordinator.example:8443#top", invalid},
      {"https://user@coordinator.example:8443", invalid},
      {"HTTPS://coordinator.example:8443", invalid},
      {"https://", invalid},
      {"coordinator.example:8443", invalid},
      {"ftp://coordinator.example:8443", invalid},
      {"http://coordinator.example:8443", "Pairing coordinator must use HTTPS."},
      {"https://COORDINATOR.example:8443", invalid},
      {"https://coordinator.example", invalid},
      {"https://elsewhere.example:8443", invalid},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.origin);
    EXPECT_EQ(parse_error(code_of(with(good_object(), "coordinatorOrigin", item.origin))), item.error);
  }
}

// trusted_coordinator_origins returns the build settings list in the same order, and every entry
// must itself pass url_origin.
TEST(PairingCode, TheBuildsOwnCoordinatorsAreTheDefaultTrust) {
  auto origins = cc::trusted_coordinator_origins();
  ASSERT_EQ(origins.size(), std::size(corvanta::build_settings::trusted_coordinator_origins));
  for (std::size_t i = 0; i < origins.size(); ++i) {
    EXPECT_EQ(origins[i], corvanta::build_settings::trusted_coordinator_origins[i]);
    EXPECT_TRUE(cc::url_origin(origins[i])) << origins[i];
  }
}

// The result keeps only the scheme and the authority, with the host's letter case untouched. Only
// lower-case http and https are accepted. An empty host, user info, another scheme or no scheme
// all give the invalid-origin error.
TEST(UrlOrigin, KeepsSchemeAndAuthorityAsWritten) {
  struct Case {
    std::string in, out;
  };
  std::vector<Case> cases = {
      {"https://Host.Example:99/a?b#c", "https://Host.Example:99"},
      {"http://h", "http://h"},
      {"https://h?x", "https://h"},
      {"https://h#x", "https://h"},
      {"https://", ""},
      {"https:///x", ""},
      {"https://u@h", ""},
      {"Https://h", ""},
      {"h", ""},
      {"wss://h", ""},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.in);
    auto origin = cc::url_origin(item.in);
    if (item.out.empty()) {
      ASSERT_FALSE(origin);
      EXPECT_EQ(origin.error(), "Pairing coordinator origin is invalid.");
    } else {
      ASSERT_TRUE(origin);
      EXPECT_EQ(origin.value(), item.out);
    }
  }
}

// Every byte outside A-Z, a-z, 0-9 and "-._~" becomes %XX in upper-case hex, one escape per UTF-8
// byte. For example, "é" is the two bytes C3 A9, so it becomes %C3%A9.
TEST(PercentEncode, CopiesOnlyUnreservedBytes) {
  EXPECT_EQ(cc::percent_encode("aZ09-._~"), "aZ09-._~");
  EXPECT_EQ(cc::percent_encode("a b/c"), "a%20b%2Fc");
  EXPECT_EQ(cc::percent_encode("é%?"), "%C3%A9%25%3F");
  EXPECT_EQ(cc::percent_encode(""), "");
}

// The relay URL uses wss, the bundle's host and port, and the percent-encoded profile "profile
// 7/a".
json good_reply() {
  return {{"connectionId", "conn-1"},
          {"credential", "cred-1"},
          {"websocketUrl", "wss://coordinator.example:8443/sessions/profile%207%2Fa/computer/companion"},
          {"executorVersion", "0.5.1"},
          {"protocolVersion", 2}};
}

// The checks run in this order. First completeness: a non-object reply, or an empty, missing or
// non-string field, is incomplete. Then the versions: protocolVersion 2.0 or "2" fails, so it must
// be the integer 2. Last the relay URL: a ws scheme, a different letter case in the host, a
// trailing slash or an unencoded profile each fail.
TEST(ValidateExchange, ChecksCompletenessVersionsAndTheRelayUrl) {
  cc::PairingBundle bundle{"https://coordinator.example:8443", "profile 7/a", "pair-1", "s3cret"};
  const std::string incomplete = "Pairing response is incomplete.";
  const std::string versions = "Pairing response does not match this companion version.";
  const std::string relay = "Pairing response returned an invalid computer relay.";
  struct Case {
    std::string name;
    json reply;
    std::string error;
  };
  std::vector<Case> cases = {
      {"good", good_reply(), ""},
      {"null", json(nullptr), incomplete},
      {"array", json::array(), incomplete},
      {"connection id empty", with(good_reply(), "connectionId", ""), incomplete},
      {"credential missing", with(good_reply(), "credential", absent), incomplete},
      {"url a number", with(good_reply(), "websocketUrl", 5), incomplete},
      {"executor version", with(good_reply(), "executorVersion", "0.5"), versions},
      {"protocol 2.0", with(good_reply(), "protocolVersion", 2.0), versions},
      {"protocol text", with(good_reply(), "protocolVersion", "2"), versions},
      {"ws scheme", with(good_reply(), "websocketUrl", "ws://coordinator.example:8443/sessions/profile%207%2Fa/computer/companion"), relay},
      {"letter case", with(good_reply(), "websocketUrl", "wss://Coordinator.example:8443/sessions/profile%207%2Fa/computer/companion"), relay},
      {"trailing slash", with(good_reply(), "websocketUrl", "wss://coordinator.example:8443/sessions/profile%207%2Fa/computer/companion/"), relay},
      {"unencoded profile", with(good_reply(), "websocketUrl", "wss://coordinator.example:8443/sessions/profile 7/a/computer/companion"), relay},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    auto checked = cc::validate_exchange(item.reply, bundle);
    EXPECT_EQ(checked ? "" : checked.error(), item.error);
  }
}

// Non-ASCII white space such as no-break space, em space, paragraph separator and NEL is removed,
// but only at the ends. A zero width space and an invalid 0xFF byte are kept as they are.
TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  EXPECT_EQ(cc::trim_white_space("\u00a0\u2003 a b\u2029\u0085"), "a b");
  EXPECT_EQ(cc::trim_white_space("\u200b"), "\u200b");  // zero width space is not white space
  EXPECT_EQ(cc::trim_white_space(" \xff "), "\xff");
  EXPECT_EQ(cc::trim_white_space(""), "");
}

}  // namespace
