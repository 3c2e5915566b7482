// The bridge under churn: one profile's extension connection replaced over and over while pair
// calls wait on it. Every waiting call fails at once with the pairing message, the registry keeps
// only the newest peer, and the replaced connections leave no descriptor behind.
#include <gtest/gtest.h>

#include <future>

#include "browser_bridge/pair.hpp"
#include "support/bridge_fixture.hpp"
#include "support/test_files.hpp"

namespace corvanta::browser_bridge {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test_support::WAIT;
namespace fs = std::filesystem;

class BridgeChurn : public test_support::BridgeFixture {
 protected:
  std::future<framework::Status> pair_async(std::string code) { return BridgeFixture::pair_async("p", std::move(code)); }
};

TEST_F(BridgeChurn, PeersReplacedAThousandTimesFailTheirWaitingCallsAndLeakNothing) {
  constexpr int rounds = 1000;
  start(BridgeTimings{.pair_wait = 1h});
  auto extension = admit("p");
  // A first call brings up the runtime's reactor and timers, which stay for the runtime's life.
  auto warm_up = pair_async("crvnt1.warm-up");
  auto asked = extension->receive();
  ASSERT_TRUE(asked.has_value());
  ASSERT_TRUE(extension->send({{"type", "result"}, {"id", (*asked)["id"]}, {"ok", true}}));
  ASSERT_EQ(warm_up.wait_for(WAIT), std::future_status::ready);
  ASSERT_TRUE(warm_up.get().ok());
  std::size_t before = ::test_support::open_descriptors();

  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    auto first = pair_async("crvnt1.first");
    auto second = pair_async("crvnt1.second");
    // Both requests reached this peer before it is replaced.
    ASSERT_TRUE(extension->receive().has_value());
    ASSERT_TRUE(extension->receive().has_value());
    auto replacement = admit("p");
    for (auto* call : {&first, &second}) {
      ASSERT_EQ(call->wait_for(WAIT), std::future_status::ready);
      auto status = call->get();
      ASSERT_FALSE(status.ok());
      ASSERT_EQ(status.error(), PAIRING_FAILED);
    }
    ASSERT_TRUE(extension->ends()) << "the replaced connection is closed by the bridge";
    extension = std::move(replacement);
  }

  ASSERT_TRUE(watch_->ended_at_least(rounds));
  EXPECT_EQ(bridge_->profiles(), json::array({{{"id", "p"}, {"label", "Chrome profile · p"}}}));
  EXPECT_EQ(::test_support::open_descriptors(), before);

  // The newest peer still completes a pair call.
  auto last = pair_async("crvnt1.last");
  auto request = extension->receive();
  ASSERT_TRUE(request.has_value());
  ASSERT_TRUE(extension->send({{"type", "result"}, {"id", (*request)["id"]}, {"ok", true}}));
  ASSERT_EQ(last.wait_for(WAIT), std::future_status::ready);
  EXPECT_TRUE(last.get().ok());
}

}  // namespace
}  // namespace corvanta::browser_bridge
