/*
 * Checks the relay protocol helpers: the hello and ping frames the companion sends, which relay
 * frames it reads, how a relay URL splits into host, port and target, and the reconnect wait drawn
 * from an attempt count and a random value. Each test runs a table of cases through one function
 * and traces each input, so a failure names its case. The expected JSON texts are compact with
 * keys in sorted order, so output must match byte for byte.
 */
#include <gtest/gtest.h>

#include "computer_companion/relay_messages.hpp"

namespace {

namespace cc = corvanta::computer_companion;
using json = nlohmann::json;
using std::chrono::milliseconds;

TEST(RelayMessages, HelloNamesTheStoredConnectionCompactlyWithSortedKeys) {
  // Of the six values given here, only conn-1, cred-1 and install-1 appear in the expected hello.
  cc::Connection connection{"conn-1", "cred-1", "profile-1", "wss://h/x", "https://h", "install-1"};
  // executorVersion and protocolVersion come from no value in the connection.
  EXPECT_EQ(cc::hello_message(connection),
            R"({"connectionId":"conn-1","credential":"cred-1","executorVersion":"0.5.1","installId":"install-1",)"
            R"("protocolVersion":2,"type":"hello"})");
  EXPECT_EQ(cc::ping_message(), R"({"type":"ping"})");
}

TEST(RelayMessages, OnlyReadyAndCommandAreRead) {
  struct Case {
    std::string text;
    std::optional<cc::RelayMessage::Type> type;
    json command;
  };
  // A nullopt type means parsing must fail. Type matching is case sensitive, the key must be
  // "type" with a string value, the top level must be an object, and trailing text rejects the
  // frame. A Ready frame's command is dropped to null; a Command frame keeps any JSON value it
  // carries, even 7, and a missing one reads as null.
  std::vector<Case> cases = {
      {R"({"type":"ready","command":{"id":"x"}})", cc::RelayMessage::Type::Ready, nullptr},
      {R"({"type":"command","command":{"id":"x"}})", cc::RelayMessage::Type::Command, json{{"id", "x"}}},
      {R"({"type":"command"})", cc::RelayMessage::Type::Command, nullptr},
      {R"({"type":"command","command":7})", cc::RelayMessage::Type::Command, 7},
      {R"({"type":"READY"})", std::nullopt, nullptr},
      {R"({"kind":"ready"})", std::nullopt, nullptr},
      {R"({"type":1})", std::nullopt, nullptr},
      {R"(["ready"])", std::nullopt, nullptr},
      {R"(ready)", std::nullopt, nullptr},
      {R"({"type":"ready"} x)", std::nullopt, nullptr},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.text);
    auto message = cc::parse_relay_message(item.text);
    // ASSERT rather than EXPECT, because the loop below dereferences item.type whenever a message
    // was parsed.
    ASSERT_EQ(message.has_value(), item.type.has_value());
    if (!message) continue;
    EXPECT_EQ(message->type, *item.type);
    EXPECT_EQ(message->command, item.command);
  }
}

TEST(RelayMessages, RelayUrlsGiveHostPortAndTarget) {
  struct Case {
    std::string url;
    bool ok, secure;
    std::string host, port, target;
  };
  // Default ports are 443 for wss and 80 for ws, an empty path becomes "/", the query stays in the
  // target, percent escapes stay encoded and IPv6 brackets are stripped. Other schemes, an empty
  // host, userinfo, an empty port and a non-numeric port are rejected; those short cases leave the
  // other fields value-initialised.
  std::vector<Case> cases = {
      {"wss://relay.example/sessions/p%20q/computer/companion", true, true, "relay.example", "443",
       "/sessions/p%20q/computer/companion"},
      {"ws://127.0.0.1:8080/x?y=1", true, false, "127.0.0.1", "8080", "/x?y=1"},
      {"ws://h", true, false, "h", "80", "/"},
      {"wss://[::1]:9/x", true, true, "::1", "9", "/x"},
      {"https://h/x", false},
      {"wss://", false},
      {"wss://u@h/x", false},
      {"wss://h:/x", false},
      {"wss://h:8x/x", false},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.url);
    auto url = cc::parse_relay_url(item.url);
    ASSERT_EQ(url.has_value(), item.ok);
    if (!url) continue;
    EXPECT_EQ(url->secure, item.secure);
    EXPECT_EQ(url->host, item.host);
    EXPECT_EQ(url->port, item.port);
    EXPECT_EQ(url->target, item.target);
  }
}

TEST(RelayBackoff, WaitsStayInsideTheTable) {
  struct Row {
    std::uint32_t attempts;
    std::int64_t low, high;
  };
  // For attempts n up to 7 the wait lies in 1000·2^n to 2000·2^n − 1 ms; from 8 on it stays in
  // 150000 to 299999. UINT32_MAX checks that a huge count still lands in that capped row.
  std::vector<Row> table = {{0, 1000, 1999},      {1, 2000, 3999},      {2, 4000, 7999},       {3, 8000, 15999},
                            {4, 16000, 31999},    {5, 32000, 63999},    {6, 64000, 127999},    {7, 128000, 255999},
                            {8, 150000, 299999},  {9, 150000, 299999},  {16, 150000, 299999},  {UINT32_MAX, 150000, 299999}};
  for (const auto& row : table) {
    SCOPED_TRACE(row.attempts);
    // The random value is folded into a span as wide as low: for attempt 0, random 999 gives 1000
    // + 999 = 1999, and random 1000 wraps back to 1000.
    EXPECT_EQ(cc::backoff_wait(row.attempts, 0), milliseconds(row.low));
    EXPECT_EQ(cc::backoff_wait(row.attempts, std::uint64_t(row.low - 1)), milliseconds(row.high));
    EXPECT_EQ(cc::backoff_wait(row.attempts, std::uint64_t(row.low)), milliseconds(row.low));
    // Fifty real draws per row must also stay inside the row's bounds.
    for (int i = 0; i < 50; ++i) {
      auto wait = cc::backoff_wait(row.attempts, cc::backoff_random());
      EXPECT_GE(wait, milliseconds(row.low));
      EXPECT_LE(wait, milliseconds(row.high));
    }
  }
}

// Each of twenty draws must have 10 in the top two bits of the 64-bit result, so the value is
// taken with that UUID byte at its top.
TEST(RelayBackoff, RandomComesFromTheVariantHalfOfAUuid) {
  // Byte 8 of a version-4 UUID carries the variant bits 10 in its top.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(cc::backoff_random() >> 62, 0b10u);
}

}  // namespace
