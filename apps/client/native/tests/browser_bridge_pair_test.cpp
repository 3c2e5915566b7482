/*
 * Checks the bridge's pair call, which validates a pairing code, finds the connection of the named
 * profile, sends it a pair request with a fresh id and waits for the extension's result frame
 * carrying that id. BridgeFixture supplies the started bridge and ExtensionSocket stands in for
 * the extension, so each test plays the extension's side by reading requests and writing results.
 * The tests cover code validation, the meaning of the ok field, the pair wait, connections that
 * end or fill up while calls wait, and browser_native_pair, the command entry that first honours a
 * startup error.
 */
#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <future>
#include <regex>
#include <set>

#include "browser_bridge/pair.hpp"
#include "support/bridge_fixture.hpp"

namespace corvanta::browser_bridge {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test_support::WAIT;

class BridgePair : public test_support::BridgeFixture {
 protected:
  // Turns a status into one comparable string, so success and each error message are checked with
  // a single EXPECT_EQ.
  static std::string error_of(const framework::Status& status) { return status.ok() ? "(success)" : status.error(); }
};

TEST_F(BridgePair, RefusesMalformedCodesBeforeLookingUpTheProfile) {
  start();
  auto extension = admit("connected");
  // Malformed by length (six bytes without the dot, one byte over 16,000), by a leading space, by
  // case, by another version digit, and by being empty.
  const std::string cases[] = {
      "crvnt1",                                      // 6 bytes
      "crvnt1." + std::string(16000 - 7 + 1, 'x'),   // 16,001 bytes
      " crvnt1.abc",
      "CRVNT1.abc",
      "crvnt2.abc",
      "",
  };
  for (const auto& code : cases) {
    SCOPED_TRACE(code.substr(0, 12) + " (" + std::to_string(code.size()) + " bytes)");
    EXPECT_EQ(error_of(pair("not-connected", code)), "Invalid browser authorization.");
    // The same message for a connected and an unknown profile shows the code is checked before the
    // lookup; otherwise the unknown profile would get the disconnected message.
    EXPECT_EQ(error_of(pair("connected", code)), "Invalid browser authorization.");
  }
  // No pair request reached the connected extension for any of the malformed codes.
  EXPECT_EQ(extension->receive(0ms), std::nullopt);
}

TEST_F(BridgePair, AProfileWithoutAConnectionIsDisconnected) {
  start();
  auto extension = admit("other");
  // Another profile being connected does not help: only the named profile's connection counts.
  EXPECT_EQ(error_of(pair("missing", "crvnt1.code")), "Chrome disconnected. Open Chrome and try again.");
}

TEST_F(BridgePair, SendsCodesOfSevenAndSixteenThousandBytesUnchanged) {
  start();
  auto extension = admit("p");
  // The shortest and longest accepted codes: the seven-byte prefix alone, and the prefix padded to
  // exactly 16,000 bytes.
  for (const std::string& code : {std::string("crvnt1."), "crvnt1." + std::string(16000 - 7, 'c')}) {
    SCOPED_TRACE(code.size());
    auto pairing = pair_async("p", code);
    auto request = extension->receive();
    ASSERT_TRUE(request.has_value());
    ASSERT_TRUE(request->is_object());
    // The request carries exactly type, pairingCode and id, and the id is a positive decimal
    // string without leading zeros.
    EXPECT_EQ(request->size(), 3u);
    EXPECT_EQ((*request)["type"], "pair");
    EXPECT_EQ((*request)["pairingCode"], code);
    ASSERT_TRUE((*request)["id"].is_string());
    EXPECT_TRUE(std::regex_match((*request)["id"].get<std::string>(), std::regex("[1-9][0-9]*")));
    ASSERT_TRUE(extension->send({{"type", "result"}, {"id", (*request)["id"]}, {"ok", true}}));
    ASSERT_EQ(pairing.wait_for(WAIT), std::future_status::ready);
    EXPECT_EQ(error_of(pairing.get()), "(success)");
  }
}

TEST_F(BridgePair, OnlyTheJsonTrueCountsAsSuccess) {
  start();
  auto extension = admit("p");
  // Only the JSON value true succeeds; false, a missing key, the string "true", the number 1 and
  // null all give the same failure.
  const std::pair<const char*, std::optional<json>> cases[] = {
      {"true", json(true)}, {"false", json(false)}, {"missing", std::nullopt},
      {"text true", json("true")}, {"one", json(1)}, {"null", json(nullptr)},
  };
  for (const auto& [name, ok] : cases) {
    SCOPED_TRACE(name);
    auto pairing = pair_async("p", "crvnt1.code");
    auto request = extension->receive();
    ASSERT_TRUE(request.has_value());
    json result = {{"type", "result"}, {"id", (*request)["id"]}};
    // An empty optional leaves the ok key out of the result entirely.
    if (ok) result["ok"] = *ok;
    ASSERT_TRUE(extension->send(result));
    ASSERT_EQ(pairing.wait_for(WAIT), std::future_status::ready);
    EXPECT_EQ(error_of(pairing.get()),
              ok == json(true) ? "(success)"
                               : "Chrome could not finish pairing. Check the extension connection status and try again.");
  }
}

TEST_F(BridgePair, SilenceFailsWhenTheWaitRunsOut) {
  // A 20 ms pair wait runs out before the test even reads the request, so pair returns its failure
  // first.
  start(BridgeTimings{.pair_wait = 20ms});
  auto extension = admit("p");
  EXPECT_EQ(error_of(pair("p", "crvnt1.code")),
            "Chrome could not finish pairing. Check the extension connection status and try again.");
  auto request = extension->receive();
  ASSERT_TRUE(request.has_value());
  // The late answer finds nobody waiting, and the connection serves the next call.
  ASSERT_TRUE(extension->send({{"type", "result"}, {"id", (*request)["id"]}, {"ok", true}}));
  auto next = pair_async("p", "crvnt1.next");
  auto second = extension->receive();
  ASSERT_TRUE(second.has_value());
  // Ids are not reused, so the late result for the first id cannot be taken for this call.
  EXPECT_NE((*second)["id"], (*request)["id"]);
}

TEST_F(BridgePair, AConnectionThatEndsWhileWaitingFailsAtOnce) {
  start(BridgeTimings{.pair_wait = 1h});
  // Two ways a connection ends while a call waits: the extension closes it, or a new hello for the
  // same profile replaces it.
  for (const char* ending : {"closed", "replaced"}) {
    SCOPED_TRACE(ending);
    auto extension = admit("p");
    auto pairing = pair_async("p", "crvnt1.code");
    ASSERT_TRUE(extension->receive().has_value());
    // Declared in the loop body so the replacing connection stays open while the call's failure is
    // checked.
    std::unique_ptr<test_support::ExtensionSocket> replacement;
    if (std::string(ending) == "closed")
      extension->close();
    else
      replacement = admit("p");
    // The one-hour pair wait cannot have run out, so a ready future here means the ending failed
    // the call at once.
    ASSERT_EQ(pairing.wait_for(WAIT), std::future_status::ready);
    EXPECT_EQ(error_of(pairing.get()),
              "Chrome could not finish pairing. Check the extension connection status and try again.");
  }
}

TEST_F(BridgePair, EachCallIsCompletedOnlyByTheResultWithItsOwnId) {
  start(BridgeTimings{.pair_wait = 1h});
  auto extension = admit("p");
  auto first = pair_async("p", "crvnt1.first");
  auto one = extension->receive();
  auto second = pair_async("p", "crvnt1.second");
  auto two = extension->receive();
  ASSERT_TRUE(one.has_value() && two.has_value());
  ASSERT_EQ((*one)["pairingCode"], "crvnt1.first");
  ASSERT_NE((*one)["id"], (*two)["id"]);

  // The first call's id is sent as a JSON number rather than a string, and must not complete that
  // call.
  auto number = std::stoull((*one)["id"].get<std::string>());
  ASSERT_TRUE(extension->send({{"type", "result"}, {"id", number}, {"ok", true}}));
  // Then an id no call has, and a second hello on an admitted connection; neither may complete or
  // disturb a waiting call.
  ASSERT_TRUE(extension->send({{"type", "result"}, {"id", "0"}, {"ok", true}}));
  ASSERT_TRUE(extension->send({{"type", "hello"}, {"version", 1}, {"profileId", "p"}}));
  ASSERT_TRUE(extension->send({{"type", "result"}, {"id", (*two)["id"]}, {"ok", true}}));
  ASSERT_EQ(second.wait_for(WAIT), std::future_status::ready);
  EXPECT_TRUE(second.get().ok());
  // Results are handled in order, so any misdelivery of the frames before would show by now.
  EXPECT_NE(first.wait_for(0ms), std::future_status::ready);

  // The first call has waited until now; its own string id completes it, and ok false makes it
  // fail.
  ASSERT_TRUE(extension->send({{"type", "result"}, {"id", (*one)["id"]}, {"ok", false}}));
  ASSERT_EQ(first.wait_for(WAIT), std::future_status::ready);
  EXPECT_FALSE(first.get().ok());
}

// An extension that stops reading fills its connection: the calls behind it wait for room without
// a thread of their own, each frame goes out whole once the extension reads again, and the pool
// for blocking work stays free meanwhile.
TEST_F(BridgePair, WritesToAFullConnectionWaitForRoomWithoutHoldingAThread) {
  constexpr int calls = 40;  // 40 codes of 16,000 bytes overfill a local socket's buffer
  // A one-hour send timeout and pair wait, so every call can only end by its frame going out and
  // being answered.
  start(BridgeTimings{.send_timeout = 1h, .pair_wait = 1h});
  auto extension = admit("p");
  std::vector<std::future<framework::Status>> pairings;
  for (int i = 0; i < calls; ++i) {
    std::string code = "crvnt1." + std::to_string(i);
    code.resize(16000, 'c');
    pairings.push_back(pair_async("p", code));
  }
  std::promise<void> ran;
  auto pool_job = ran.get_future();
  // Posted after all forty calls are queued; if the waiting writes held the blocking pool's
  // threads, this job could not run within WAIT.
  boost::asio::post(runtime_.blocking_pool(), [&] { ran.set_value(); });
  EXPECT_EQ(pool_job.wait_for(WAIT), std::future_status::ready) << "the blocking pool is held";

  std::set<std::string> codes;
  for (int i = 0; i < calls; ++i) {
    auto request = extension->receive();
    ASSERT_TRUE(request.has_value()) << "frame " << i;
    // The first ten bytes hold the call's number, as in "crvnt1.0cc" or "crvnt1.39c", so forty
    // distinct prefixes show every frame arrived whole and once.
    codes.insert((*request)["pairingCode"].get<std::string>().substr(0, 10));
    ASSERT_TRUE(extension->send({{"type", "result"}, {"id", (*request)["id"]}, {"ok", true}}));
  }
  EXPECT_EQ(codes.size(), std::size_t(calls));
  for (auto& pairing : pairings) {
    ASSERT_EQ(pairing.wait_for(WAIT), std::future_status::ready);
    EXPECT_EQ(error_of(pairing.get()), "(success)");
  }
}

TEST_F(BridgePair, AConnectionThatStaysFullFailsTheCallsAfterTheSendTimeout) {
  constexpr int calls = 40;
  // A 50 ms send timeout while the test reads nothing until the last call has ended, so later
  // writes give up while earlier frames fit in the socket's buffer.
  start(BridgeTimings{.send_timeout = 50ms, .pair_wait = 1h});
  auto extension = admit("p");
  std::vector<std::future<framework::Status>> pairings;
  for (int i = 0; i < calls; ++i) pairings.push_back(pair_async("p", "crvnt1." + std::string(16000 - 7, 'c')));
  // The calls write one after another, so once the last has failed every call has either sent
  // its frame (and waits for its answer) or failed.
  ASSERT_EQ(pairings.back().wait_for(WAIT), std::future_status::ready);
  std::vector<std::size_t> sent;
  int failed = 0;
  for (std::size_t i = 0; i < pairings.size(); ++i) {
    // A pending call has sent its frame and waits for its answer; a ready one must have failed
    // with the pairing message.
    if (pairings[i].wait_for(0ms) != std::future_status::ready) {
      sent.push_back(i);
      continue;
    }
    EXPECT_EQ(error_of(pairings[i].get()),
              "Chrome could not finish pairing. Check the extension connection status and try again.");
    ++failed;
  }
  // With forty 16,000-byte frames both groups must occur: some frames fit before the buffer filled
  // and some writes timed out.
  EXPECT_GT(failed, 0);
  ASSERT_FALSE(sent.empty());
  // Reading as many frames as there are waiting calls shows each was sent whole; answering each
  // completes its call.
  for (std::size_t i = 0; i < sent.size(); ++i) {
    auto request = extension->receive();
    ASSERT_TRUE(request.has_value()) << "frame " << i;
    ASSERT_TRUE(extension->send({{"type", "result"}, {"id", (*request)["id"]}, {"ok", true}}));
  }
  for (auto i : sent) {
    ASSERT_EQ(pairings[i].wait_for(WAIT), std::future_status::ready);
    EXPECT_EQ(error_of(pairings[i].get()), "(success)");
  }
}

// Runs browser_native_pair as a coroutine and hands its status to the promise, so a plain thread
// can wait on the future.
boost::asio::awaitable<void> run_command(std::shared_ptr<Bridge> bridge, std::optional<std::string> startup_error,
                                         std::string profile, std::string code,
                                         std::shared_ptr<std::promise<framework::Status>> done) {
  done->set_value(co_await browser_native_pair(std::move(bridge), std::move(startup_error), std::move(profile),
                                               std::move(code)));
}

class BrowserNativePair : public test_support::BridgeFixture {
 protected:
  // Spawns the command on the fixture's runtime and waits up to WAIT; a command that never
  // finishes becomes a "(no answer)" error instead of blocking the test.
  framework::Status call(std::optional<std::string> startup_error, std::string profile, std::string code) {
    auto done = std::make_shared<std::promise<framework::Status>>();
    auto answer = done->get_future();
    runtime_.spawn(run_command(bridge_, std::move(startup_error), std::move(profile), std::move(code), done));
    if (answer.wait_for(WAIT) != std::future_status::ready) return framework::Error{"(no answer)"};
    return answer.get();
  }
};

TEST_F(BrowserNativePair, AStartupErrorRejectsBeforeAnythingElse) {
  // The bridge is made but not started and the code is malformed, so only the startup error can
  // produce the expected message.
  bridge_ = make_bridge();
  const std::string message = "Could not register Chrome pairing. Reopen Corvanta from Applications and try again.";
  auto answer = call(message, "p", "bad");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), message);
}

TEST_F(BrowserNativePair, ResolvesOrRejectsWithThePairMessage) {
  start();
  auto extension = admit("p");
  // Answers the single pair request on another thread, since call blocks this one until the result
  // arrives.
  auto answered = std::async(std::launch::async, [&] {
    auto request = extension->receive();
    return request && extension->send({{"type", "result"}, {"id", (*request)["id"]}, {"ok", true}});
  });
  EXPECT_TRUE(call(std::nullopt, "p", "crvnt1.code").ok());
  EXPECT_TRUE(answered.get());

  // A malformed code, after a success on the same connection, still gets the invalid-authorization
  // error through the command.
  auto refused = call(std::nullopt, "p", "crvnt1");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Invalid browser authorization.");
}

}  // namespace
}  // namespace corvanta::browser_bridge
