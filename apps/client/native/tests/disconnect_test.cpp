/*
 * Tests computer_native_disconnect against a TLS test coordinator and the companion built by
 * RelayFixture. With a stored connection, it POSTs a revoke naming the connection and its
 * credential, removes the stored file and keychain items, and ends in state "disconnected"
 * whatever the coordinator answers. Local state is removed while the revoke is still held, but the
 * state change waits for the answer, the revoke_limit, or end_requests. Tests either run() the
 * operation to completion or start() it and wait on its future.
 */
#include <gtest/gtest.h>

#include <boost/asio/use_future.hpp>
#include <fstream>

#include "computer_companion/relay_messages.hpp"
#include "support/relay_fixture.hpp"
#include "support/test_relay.hpp"

namespace {

namespace cc = corvanta::computer_companion;
using json = nlohmann::json;
using relay_test::HttpAnswer;
using relay_test::TestServer;
using namespace std::chrono_literals;

class DisconnectFixture : public relay_test::RelayFixture {
 protected:
  // The default profile "profile 1" contains a space, which the revoke target must percent-encode
  // as %20.
  void store(const std::string& origin, const std::string& profile = "profile 1") {
    auto connection = this->connection("ws://127.0.0.1:1/x", origin);
    connection.profile_id = profile;
    ASSERT_TRUE(companion().store_connection(connection));
  }

  // A failed run returns the string "failed", so the caller's comparison fails instead of reading
  // a missing value.
  json disconnect() {
    auto done = run(cc::computer_native_disconnect(companion()));
    EXPECT_TRUE(done) << done.error();
    return done ? done.value() : json("failed");
  }

  void expect_local_state_gone() {
    EXPECT_FALSE(std::filesystem::exists(settings_.data_dir / "computer.json"));
    EXPECT_TRUE(keychain_->items.empty());
    EXPECT_EQ(companion().status_value()["paired"], false);
  }

  TestServer coordinator_{TestServer::Tls::On};
};

TEST_F(DisconnectFixture, WithoutAStoredConnectionNothingIsSent) {
  // A stale file at the helper's socket path shows that disconnect removes it even when no
  // connection is stored.
  std::ofstream(companion().inner->helper.socket_path()) << "stale";
  EXPECT_EQ(disconnect(), json(nullptr));
  EXPECT_TRUE(coordinator_.http_requests().empty());
  EXPECT_FALSE(std::filesystem::exists(companion().inner->helper.socket_path()));
  EXPECT_EQ(companion().status_value()["state"], "disconnected");
  EXPECT_GE(pointer_->hides(), 1);
}

TEST_F(DisconnectFixture, TheRevokeNamesTheConnectionAndItsAnswerIsIgnored) {
  for (int status : {200, 404, 500}) {
    SCOPED_TRACE(status);
    // Each pass stores again, because the previous disconnect deleted the connection.
    store(coordinator_.origin());
    coordinator_.on_http([status](const relay_test::HttpRequest&) { return HttpAnswer::json(status, "{}"); });
    // Counting first lets each pass check that exactly one new request arrived.
    std::size_t before = coordinator_.http_requests().size();
    EXPECT_EQ(disconnect(), json(nullptr));
    auto requests = coordinator_.http_requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().method, "POST");
    EXPECT_EQ(requests.back().target, "/sessions/profile%201/computer/revoke");
    EXPECT_EQ(requests.back().content_type, "application/json");
    EXPECT_EQ(requests.back().body, R"({"connectionId":"conn-1","credential":"cred-1"})");
    expect_local_state_gone();
    EXPECT_EQ(companion().status_value()["state"], "disconnected");
  }
}

TEST_F(DisconnectFixture, ASilentCoordinatorDelaysOnlyTheAnswer) {
  // Long enough for the request to arrive over TLS on a busy machine.
  settings_.relay.timings.revoke_limit = 2s;
  // Starting in Error shows that the state stays unchanged while the revoke is held and changes
  // only once the 2 s limit ends it.
  companion().set_state(cc::CompanionState::Error, "Cannot reach the Corvanta relay.");
  store(coordinator_.origin());
  coordinator_.on_http([](const relay_test::HttpRequest&) { return HttpAnswer::hold(); });
  auto done = start(cc::computer_native_disconnect(companion()));
  ASSERT_TRUE(coordinator_.wait_http_requests(1));
  expect_local_state_gone();
  EXPECT_EQ(companion().status_value()["state"], "error");
  // 20 s leaves ample margin over the 2 s revoke limit.
  ASSERT_EQ(done.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(done.get()->value(), json(nullptr));
  EXPECT_EQ(companion().status_value()["state"], "disconnected");
}

TEST_F(DisconnectFixture, EndingTheRequestsLetsAHeldRevokeGoAtOnce) {
  // A one-hour limit means only end_requests can release the held revoke within the wait.
  settings_.relay.timings.revoke_limit = std::chrono::hours(1);
  store(coordinator_.origin());
  coordinator_.on_http([](const relay_test::HttpRequest&) { return HttpAnswer::hold(); });
  auto done = start(cc::computer_native_disconnect(companion()));
  ASSERT_TRUE(coordinator_.wait_http_requests(1));
  companion().end_requests();
  ASSERT_EQ(done.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(done.get()->value(), json(nullptr));
  EXPECT_EQ(companion().status_value()["state"], "disconnected");
}

// Rewriting executorVersion makes the stored connection belong to another version, which is
// deleted without contacting the coordinator.
TEST_F(DisconnectFixture, AConnectionOfAnotherVersionIsRemovedWithoutARevoke) {
  store(coordinator_.origin());
  auto file = settings_.data_dir / "computer.json";
  json stored = json::parse(std::ifstream(file));
  stored["executorVersion"] = "0.4.0";
  std::ofstream(file) << stored.dump();
  EXPECT_EQ(disconnect(), json(nullptr));
  EXPECT_TRUE(coordinator_.http_requests().empty());
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(DisconnectFixture, ASecondDisconnectEmitsNothing) {
  store(coordinator_.origin());
  companion().set_state(cc::CompanionState::Connected, std::nullopt);
  disconnect();
  // The second disconnect must add no event at all, not even a repeated "disconnected".
  std::size_t after_first = events().size();
  EXPECT_EQ(events().back()["state"], "disconnected");
  EXPECT_EQ(disconnect(), json(nullptr));
  EXPECT_EQ(events().size(), after_first);
}

TEST_F(DisconnectFixture, ARunningSessionClosesAndDoesNotReconnect) {
  TestServer relay(TestServer::Tls::Off);
  // The coordinator origin points at relay_test::closed_port(), while the live session uses the
  // plain relay.
  auto connection = this->connection(relay.websocket_origin() + "/sessions/profile-1/computer/companion",
                                     "https://127.0.0.1:" + std::to_string(relay_test::closed_port()));
  ASSERT_TRUE(companion().store_connection(connection));
  companion().spawn_socket(connection);
  auto peer = relay.next_peer();
  ASSERT_TRUE(peer);
  // Waiting for the first text makes sure the session is established before disconnecting.
  ASSERT_TRUE(peer->next_text());
  EXPECT_EQ(disconnect(), json(nullptr));
  auto close = peer->next_frame();
  ASSERT_TRUE(close);
  EXPECT_EQ(close->kind, relay_test::ClientFrame::Kind::Close);
  // 1000 is the WebSocket normal-closure code.
  EXPECT_EQ(close->code, 1000);
  EXPECT_EQ(close->text, "closed");
  // No new peer within 300 ms shows the session did not reconnect after closing.
  EXPECT_EQ(relay.next_peer(300ms), nullptr);
  expect_local_state_gone();
}

}  // namespace
