/*
 * Drives the body readers against a byte pipe with a piece size of 8 bytes and a scheduler that
 * only queues work, so each test decides when a delayed moment passes. Reads that wait are
 * answered in the order asked, each with at most one piece, and a short remainder waits for its
 * moment. The end reaches every waiting read and is reported once. A failure reaches every waiting
 * read as its text.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plugins/http/body_reader.hpp"

using framework::http::BodyReaders;
using framework::http::BytePipe;
using framework::http::PieceOutlet;

namespace {

// A 19-byte write thus answers two reads with 8 bytes each and leaves 3 for the third read's
// moment.
constexpr size_t piece = 8;

// What one read was answered with, as the page would see it.
struct Answer {
  bool answered = false;
  bool failed = false;
  std::string bytes;  // the piece, or the failure's text
};

// A read's outlet whose answer lands in `answer`; a read dropped without an answer says so, as
// the command's responder does.
PieceOutlet outlet_into(std::shared_ptr<Answer> answer) {
  // The guard is shared by both callbacks, so its destructor runs when the outlet's last copy
  // goes, and it records a failure only if neither callback answered.
  struct Guard {
    explicit Guard(std::shared_ptr<Answer> answer) : answer(std::move(answer)) {}
    std::shared_ptr<Answer> answer;
    ~Guard() {
      if (!answer->answered) *answer = {true, true, "The command ended without an answer."};
    }
  };
  auto guard = std::make_shared<Guard>(answer);
  return {[guard](std::vector<std::uint8_t> bytes) { *guard->answer = {true, false, std::string(bytes.begin(), bytes.end())}; },
          [guard](std::string failure) { *guard->answer = {true, true, std::move(failure)}; }};
}

class BodyReader : public ::testing::Test {
 protected:
  std::shared_ptr<Answer> read() {
    auto answer = std::make_shared<Answer>();
    readers.read(7, pipe, outlet_into(answer), [this] { ++ended; });
    return answer;
  }

  void write(const std::string& text) {
    ASSERT_TRUE(pipe->try_write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
  }

  // Lets the moments that were scheduled pass.
  void pass_moment() {
    // The list is moved out first, so work scheduled while it runs waits for the next pass.
    auto due = std::move(scheduled);
    scheduled.clear();
    for (auto& work : due) work();
  }

  std::shared_ptr<BytePipe> pipe = std::make_shared<BytePipe>(1 << 20);
  std::vector<std::function<void()>> scheduled;
  // The 2 ms delay is passed but never waited on: the scheduler keeps the work until pass_moment
  // runs it.
  BodyReaders readers{piece, std::chrono::milliseconds(2),
                      [this](std::chrono::milliseconds, std::function<void()> work) { scheduled.push_back(std::move(work)); }};
  int ended = 0;
};

}  // namespace

TEST_F(BodyReader, ReadsThatWaitAreAnsweredInTheOrderAskedEachWithItsOwnPiece) {
  auto first = read();
  auto second = read();
  auto third = read();
  EXPECT_FALSE(first->answered);
  write("0123456789abcdefXYZ");
  EXPECT_EQ(first->bytes, "01234567");
  EXPECT_EQ(second->bytes, "89abcdef");
  EXPECT_FALSE(first->failed || second->failed);
  EXPECT_FALSE(third->answered) << "three bytes wait for their moment";
  EXPECT_EQ(scheduled.size(), 1u);
  pass_moment();
  EXPECT_EQ(third->bytes, "XYZ");
}

TEST_F(BodyReader, AReadWaitingForItsMomentKeepsTheFirstBytesWhenALaterReadArrives) {
  auto first = read();
  write("ab");
  // With ab waiting for the first read's moment, the later read must not take those bytes: the
  // first read gets abcdefgh.
  auto second = read();
  write("cdefghijklmnop");
  EXPECT_EQ(first->bytes, "abcdefgh");
  EXPECT_EQ(second->bytes, "ijklmnop");
}

TEST_F(BodyReader, EveryWaitingReadMeetsTheEndAndTheEndIsReportedOnce) {
  auto first = read();
  auto second = read();
  write("abc");
  pipe->finish();
  EXPECT_EQ(first->bytes, "abc");
  EXPECT_TRUE(second->answered);
  EXPECT_EQ(second->bytes, "");
  EXPECT_EQ(ended, 1);
  auto after = read();
  EXPECT_TRUE(after->answered);
  EXPECT_EQ(after->bytes, "");
  EXPECT_EQ(ended, 1);
}

TEST_F(BodyReader, EveryWaitingReadGetsTheBodysFailure) {
  auto first = read();
  auto second = read();
  pipe->fail("The response body was cancelled.");
  for (const auto& answer : {first, second}) {
    EXPECT_TRUE(answer->failed);
    EXPECT_EQ(answer->bytes, "The response body was cancelled.");
  }
  EXPECT_EQ(ended, 0);
}
