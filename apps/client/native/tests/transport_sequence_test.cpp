// Alone in its executable: the first exchange of the process must be the one observed here.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "computer_companion/transport.hpp"
#include "support/companion_support.hpp"

namespace {

// This id is req_1 only because no earlier exchange in the process has drawn from the shared
// counter. A peer that already answers means ensure sends just the one diagnostics probe, written
// as a compact line.
TEST(HelperSequence, FirstExchangeOfTheProcessIsReq1AndIsTheFirstProbe) {
  boost::asio::io_context io;
  companion_test::TempDir folder;
  corvanta::computer_companion::transport::Helper helper(folder.path());
  companion_test::ScriptedPeer peer(helper.socket_path(), [](const nlohmann::json&) {
    return companion_test::PeerReply::ok({{"protocolVersion", 6}});
  });
  auto diagnostics = companion_test::run(io, helper.ensure());
  ASSERT_TRUE(diagnostics) << diagnostics.error().display();
  auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], (nlohmann::json{{"cmd", "diagnostics"}, {"id", "req_1"}}));
  EXPECT_EQ(peer.raw_lines()[0], R"({"cmd":"diagnostics","id":"req_1"})");
}

}  // namespace
