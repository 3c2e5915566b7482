// JSON from peers is refused past a nesting bound instead of overflowing the stack later, when
// the value is copied or written again: the helper's answer lines, the relay's messages and the
// bridge's frames.
#include <gtest/gtest.h>
#include <unistd.h>

#include <framework/json_depth.hpp>

#include "browser_bridge/frame.hpp"
#include "computer_companion/relay_messages.hpp"
#include "computer_companion/transport.hpp"

namespace {

using nlohmann::json;
namespace transport = corvanta::computer_companion::transport;

// Gives depth opening brackets, then the inner text, then depth closing brackets, so nested(3) is
// "[[[1]]]" and its nesting is 3.
std::string nested(std::size_t depth, std::string_view inner = "1") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

// The cases show how the count works. Brackets and braces inside strings are skipped, even after
// an escaped quote, so the fourth case counts only the outer array and the object and gets 2.
// Depth is the deepest point, not a sum over siblings: nested(3) followed by nested(5) gives 5.
// Surplus closers do not stop a later opener from counting 1 in "]]]][".
TEST(OutsideJson, NestingCountsBracketsOutsideStringsOnly) {
  struct Case {
    std::string text;
    std::size_t depth;
  };
  const Case cases[] = {
      {"1", 0},
      {"[]", 1},
      {R"({"a":[{"b":[]}]})", 4},
      {R"(["[[[[", "\"[[[", {"}}}": "{"}])", 2},
      {nested(3) + nested(5), 5},
      {"]]]][", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(framework::json_nesting(c.text), c.depth);
  }
}

// A value exactly at json_depth_limit must equal what an unguarded json::parse gives. One level
// more, a million levels, or a truncated text must all come back as a discarded value.
TEST(OutsideJson, ValuesUpToTheBoundParseAndDeeperOnesAreRefused) {
  const std::size_t limit = framework::json_depth_limit;
  EXPECT_EQ(framework::parse_json(nested(limit)), json::parse(nested(limit)));
  EXPECT_TRUE(framework::parse_json(nested(limit + 1)).is_discarded());
  EXPECT_TRUE(framework::parse_json(nested(1'000'000)).is_discarded());
  EXPECT_TRUE(framework::parse_json("[1, 2").is_discarded());
}

// 200000 levels under "result" make the whole answer count as malformed output, while 100 levels
// still parse, so the bound lies between the two.
TEST(OutsideJson, AHelperAnswerNestedTooDeepIsMalformedOutput) {
  std::string deep = R"({"ok":true,"result":)" + nested(200'000) + "}";
  auto answer = transport::helper_response(deep);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().display(), "computer_executor_unavailable: The computer-use helper returned malformed output.");
  auto shallow = transport::helper_response(R"({"ok":true,"result":)" + nested(100) + "}");
  ASSERT_TRUE(shallow) << shallow.error().display();
}

// A million levels in the command give no message at all. 100 levels inside params still give a
// command whose other fields, such as its id, are read.
TEST(OutsideJson, ARelayCommandNestedTooDeepIsNoMessage) {
  namespace cc = corvanta::computer_companion;
  EXPECT_FALSE(cc::parse_relay_message(R"({"type":"command","command":)" + nested(1'000'000) + "}"));
  auto shallow = cc::parse_relay_message(R"({"type":"command","command":{"id":"1","params":)" + nested(100) + "}}");
  ASSERT_TRUE(shallow);
  EXPECT_EQ(shallow->command["id"], "1");
}

// Each frame is a native-order 32-bit length followed by that many body bytes. The first read must
// consume the whole 16000-level body even while refusing it, or the second read would not find the
// hello frame.
TEST(OutsideJson, ABridgeFrameNestedTooDeepIsRefusedAndTheStreamGoesOn) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // A failing ASSERT inside this lambda returns only from the lambda, not from the test.
  auto frame = [&](const std::string& body) {
    std::uint32_t length = static_cast<std::uint32_t>(body.size());
    ASSERT_EQ(::write(fds[1], &length, sizeof length), ssize_t(sizeof length));
    ASSERT_EQ(::write(fds[1], body.data(), body.size()), ssize_t(body.size()));
  };
  frame(nested(16'000));
  frame(R"({"type":"hello"})");
  auto deep = corvanta::browser_bridge::read_frame(fds[0]);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), "Invalid bridge frame JSON");
  auto next = corvanta::browser_bridge::read_frame(fds[0]);
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(next.value()["type"], "hello");
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
