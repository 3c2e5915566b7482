/*
 * Exercises the bridge framing: a 4-byte length in native byte order followed by one JSON value.
 * read_frame rejects lengths outside 1 to MAX_FRAME_BYTES before reading the body, and rejects
 * bodies that are not a single JSON value. write_frame emits compact JSON with sorted keys and
 * refuses oversize values without sending anything. A socketpair gives each test a raw far end to
 * write to and read from, and a pipe checks the stdout variant for flushing.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "browser_bridge/frame.hpp"
#include "browser_bridge/socket.hpp"
#include "support/bridge_peers.hpp"

namespace corvanta::browser_bridge {
namespace {

using nlohmann::json;
using test_support::read_exactly;
using test_support::write_raw;

// near_ is the end handed to the code under test, and far_ is the raw peer that forges or inspects
// bytes.
class FramePair : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    near_.reset(fds[0]);
    far_.reset(fds[1]);
  }
  // What is waiting on the far end without blocking.
  std::string pending_bytes() {
    std::string data;
    char buffer[65536];
    for (;;) {
      // Without blocking, recv returns -1 once nothing is queued and 0 once the peer has closed,
      // and either one ends the drain.
      ssize_t n = ::recv(far_.get(), buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) return data;
      data.append(buffer, static_cast<std::size_t>(n));
    }
  }
  UniqueFd near_, far_;
};

// A JSON text of exactly `size` bytes: a string of padding.
std::string text_of_size(std::size_t size) { return "\"" + std::string(size - 2, 'x') + "\""; }

TEST_F(FramePair, LengthsOutsideOneTo32768AreRefusedWithoutReadingFurther) {
  for (std::uint32_t length : {0u, 32769u, 0xffffffffu}) {
    SCOPED_TRACE(length);
    // Only the header is judged: the "{}" sent after it must still be unread, which the two-byte
    // read proves.
    ASSERT_TRUE(write_raw(far_.get(), length, "{}"));
    auto frame = read_frame(near_.get());
    ASSERT_FALSE(frame.ok());
    EXPECT_EQ(frame.error(), "Invalid bridge frame size");
    EXPECT_EQ(read_exactly(near_.get(), 2, test_support::WAIT), "{}");
  }
}

TEST_F(FramePair, ABodyOfExactly32768BytesIsRead) {
  // The body is exactly 32768 bytes: a quoted string of 32766 x's.
  auto body = text_of_size(MAX_FRAME_BYTES);
  ASSERT_TRUE(write_raw(far_.get(), MAX_FRAME_BYTES, body));
  auto frame = read_frame(near_.get());
  ASSERT_TRUE(frame.ok()) << frame.error();
  EXPECT_EQ(frame.value().get<std::string>().size(), MAX_FRAME_BYTES - 2);
}

TEST_F(FramePair, BodiesAreOneJsonValueWithOptionalBlanksAround) {
  struct Case {
    std::string body;
    std::optional<json> expected;
  };
  // Blanks around a value pass, while trailing text, two values, a truncated value, a bad byte
  // inside a string, and blanks alone all fail.
  const Case cases[] = {
      {" \t\n{} \r\n", json::object()},
      {"[1,2]", json::array({1, 2})},
      {"{} x", std::nullopt},
      {"{}{}", std::nullopt},
      {"1 2", std::nullopt},
      {"{\"a\":", std::nullopt},
      {"\"\xff\"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Each declared length matches its body, so a rejected case leaves the stream aligned for the
    // next one.
    ASSERT_TRUE(write_raw(far_.get(), static_cast<std::uint32_t>(c.body.size()), c.body));
    auto frame = read_frame(near_.get());
    ASSERT_EQ(frame.ok(), c.expected.has_value());
    if (c.expected) EXPECT_EQ(frame.value(), *c.expected);
  }
}

TEST_F(FramePair, EndOfStreamInsideAFrameIsAnError) {
  // The header promises 10 bytes but only 2 arrive before close, and a second read at end of
  // stream fails too.
  ASSERT_TRUE(write_raw(far_.get(), 10, "{}"));
  far_.reset();
  EXPECT_FALSE(read_frame(near_.get()).ok());
  EXPECT_FALSE(read_frame(near_.get()).ok());
}

TEST_F(FramePair, AReceiveTimeOutIsAnError) {
  // Nothing is sent, so the 1 ms receive timeout expires.
  ASSERT_TRUE(set_receive_timeout(near_.get(), std::chrono::milliseconds(1)).ok());
  EXPECT_FALSE(read_frame(near_.get()).ok());
}

TEST_F(FramePair, WrittenFramesAreCompactWithSortedKeys) {
  json message;
  message["type"] = "pair";
  message["id"] = "7";
  message["pairingCode"] = "crvnt1.abc";
  message["nested"] = {{"z", 1}, {"a", json::array({true, nullptr})}};
  ASSERT_TRUE(write_frame(near_.get(), message).ok());
  // Keys are sorted at every level and there is no whitespace.
  std::string expected = R"({"id":"7","nested":{"a":[true,null],"z":1},"pairingCode":"crvnt1.abc","type":"pair"})";
  auto bytes = pending_bytes();
  ASSERT_EQ(bytes.size(), 4 + expected.size());
  std::uint32_t length;
  // The length is copied out in host byte order, as the frame carries it.
  std::memcpy(&length, bytes.data(), 4);
  EXPECT_EQ(length, expected.size());
  EXPECT_EQ(bytes.substr(4), expected);
}

TEST_F(FramePair, AValueOfExactlyTheLimitIsWrittenAndOneByteMoreIsNot) {
  ASSERT_TRUE(write_frame(near_.get(), json::parse(text_of_size(MAX_FRAME_BYTES))).ok());
  EXPECT_EQ(pending_bytes().size(), 4 + MAX_FRAME_BYTES);

  // One byte over the limit is refused before anything reaches the socket.
  auto refused = write_frame(near_.get(), json::parse(text_of_size(MAX_FRAME_BYTES + 1)));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Bridge frame too large");
  EXPECT_EQ(pending_bytes(), "");
}

TEST_F(FramePair, WritingToAClosedPeerFails) {
  far_.reset();
  EXPECT_FALSE(write_frame(near_.get(), json::object()).ok());
}

TEST(StdoutFrame, IsWrittenWholeAndFlushed) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  UniqueFd reading(fds[0]);
  std::FILE* stream = ::fdopen(fds[1], "w");
  ASSERT_NE(stream, nullptr);
  {
    StdoutLock out(stream);
    ASSERT_TRUE(write_frame(out, {{"type", "hello"}, {"b", 2}}).ok());
    // Flushed: readable while the stream is still open and buffered.
    EXPECT_EQ(test_support::read_frame_within(reading.get()), (json{{"b", 2}, {"type", "hello"}}));
    EXPECT_FALSE(write_frame(out, json::parse(text_of_size(MAX_FRAME_BYTES + 1))).ok());
  }
  std::fclose(stream);
  // Only after fclose does the reader see the end of the stream.
  EXPECT_TRUE(test_support::ends_within(reading.get()));
}

}  // namespace
}  // namespace corvanta::browser_bridge
