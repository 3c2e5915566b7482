/*
 * Runs the companion's relay session end to end against an in-process test relay, over both plain
 * and TLS sockets. SessionFixture stores a connection, spawns the socket and takes the relay's
 * peer, checking that the hello is the first frame. Tests then drive that peer with ready frames,
 * commands, pings, closes and drops, and watch the status events, the recorded backoff waits and
 * the reconnects. Event searches start from an index taken before each action, so only events that
 * action caused are matched.
 */
#include <gtest/gtest.h>

#include "computer_companion/relay_messages.hpp"
#include "support/relay_fixture.hpp"
#include "support/test_relay.hpp"

namespace {

namespace cc = corvanta::computer_companion;
using json = nlohmann::json;
using relay_test::ClientFrame;
using relay_test::TestServer;
using namespace std::chrono_literals;

// Compared verbatim with the error in the status after a 4003 close.
const std::string rejection = "Authorization was rejected, revoked, or has the wrong version. Connect again.";

class SessionFixture : public relay_test::RelayFixture {
 protected:
  // The upgrade target the server must see; HelloIsTheFirstFrameAndReadyConnects compares it
  // exactly.
  std::string relay_url(const TestServer& server) const {
    return server.websocket_origin() + "/sessions/profile-1/computer/companion";
  }

  // Stores a connection to the server and starts the session; gives the relay's side of it.
  std::shared_ptr<relay_test::Peer> start(TestServer& server) {
    // write_connection must run first, since spawn_socket is handed the stored connection through
    // a dereference.
    write_connection(relay_url(server));
    companion().spawn_socket(*companion().stored_connection());
    auto peer = server.next_peer();
    // A missing peer is returned as is so each test can ASSERT on it; the hello is only checked
    // when a relay accepted.
    if (peer) EXPECT_EQ(next_text(*peer), cc::hello_message(*companion().stored_connection()));
    return peer;
  }

  // The next text the companion sent, pings left out.
  static std::optional<std::string> next_text(relay_test::Peer& peer) {
    for (;;) {
      auto text = peer.next_text();
      // The companion's timer pings can arrive at any point; an empty result ends the loop too and
      // is passed back.
      if (!text || *text != cc::ping_message()) return text;
    }
  }

  static std::string command(const std::string& id, const std::string& action) {
    // Builds a command frame with only an id and an action, no params.
    return json{{"type", "command"}, {"command", {{"id", id}, {"action", action}}}}.dump();
  }
};

TEST_F(SessionFixture, HelloIsTheFirstFrameAndReadyConnects) {
  // Each scheme gets a fresh server, and `from` keeps the second run from matching the first run's
  // connected event.
  for (auto tls : {TestServer::Tls::Off, TestServer::Tls::On}) {
    SCOPED_TRACE(tls == TestServer::Tls::On ? "wss" : "ws");
    TestServer server(tls);
    std::size_t from = events().size();
    auto peer = start(server);
    ASSERT_TRUE(peer);
    EXPECT_EQ(server.upgrade_targets(), std::vector<std::string>{"/sessions/profile-1/computer/companion"});
    peer->send_text(R"({"type":"ready"})");
    auto connected = wait_state("connected", from);
    ASSERT_TRUE(connected);
    // Only after the relay's ready frame does the status turn to connected with the pairing
    // reported.
    EXPECT_EQ(events()[*connected]["paired"], true);
  }
}

TEST_F(SessionFixture, AnUnreachableRelayAlternatesConnectingAndErrorWithGrowingWaits) {
  // Nothing is expected to answer on this port, so every attempt should end in the
  // relay-unreachable error.
  write_connection("ws://127.0.0.1:" + std::to_string(relay_test::closed_port()) + "/sessions/p/computer/companion");
  // A thousandth of the scale lets the 1-128 s table run in milliseconds; the recorded waits are
  // compared below in table units.
  settings_.relay.timings.backoff_scale = 0.001;
  companion().spawn_socket(*companion().stored_connection());
  // Seven waits of the table: 1-2, 2-4, ... 64-128 s.
  std::optional<std::size_t> seen;
  // Each search begins one past the previous match, so the fourteen states must appear alternating
  // in this order.
  for (std::size_t i = 0; i < 14; ++i) seen = wait_state(i % 2 ? "error" : "connecting", seen ? *seen + 1 : 0);
  ASSERT_TRUE(seen);
  auto all = events();
  for (std::size_t i = 0; i < 14; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(all[i]["state"], i % 2 ? "error" : "connecting");
    // Only error states carry the message; connecting states carry null.
    EXPECT_EQ(all[i]["error"], i % 2 ? json("Cannot reach the Corvanta relay.") : json(nullptr));
  }
  auto waits = backoffs();
  // Seven connecting states need only six waits between them; wait i must lie in 1000<<i to
  // 2000<<i ms, e.g. i = 5 gives 32-64 s.
  ASSERT_GE(waits.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(waits[i], std::chrono::milliseconds(1000 << i));
    EXPECT_LT(waits[i], std::chrono::milliseconds(2000 << i));
  }
}

// Each drop of an open connection must restart the backoff from attempt zero, so both waits stay
// in 1-2 s instead of growing.
TEST_F(SessionFixture, TheFirstWaitAfterAnOpenConnectionDropsIsOneToTwoSeconds) {
  TestServer server(TestServer::Tls::Off);
  auto peer = start(server);
  ASSERT_TRUE(peer);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::size_t from = events().size();
    peer->drop();
    ASSERT_TRUE(wait_state("disconnected", from));
    peer = server.next_peer();
    ASSERT_TRUE(peer);
    EXPECT_EQ(next_text(*peer), cc::hello_message(*companion().stored_connection()));
  }
  auto waits = backoffs();
  // One wait per drop and none before the first connection.
  ASSERT_EQ(waits.size(), 2u);
  for (auto wait : waits) {
    EXPECT_GE(wait, 1000ms);
    EXPECT_LT(wait, 2000ms);
  }
}

TEST_F(SessionFixture, EachAttemptOpensOneConnectionOfTheUrlsKind) {
  // A wss relay must never see the hello's connection made again without TLS, nor a ws relay a
  // TLS handshake first.
  for (auto tls : {TestServer::Tls::Off, TestServer::Tls::On}) {
    SCOPED_TRACE(tls == TestServer::Tls::On ? "wss" : "ws");
    TestServer server(tls);
    auto peer = start(server);
    ASSERT_TRUE(peer);
    // The server's connection count must rise by exactly one per attempt: 1 after the first, 2
    // after the reconnect.
    EXPECT_EQ(server.connections(), 1);
    std::size_t from = events().size();
    peer->drop();
    ASSERT_TRUE(wait_state("disconnected", from));
    peer = server.next_peer();
    ASSERT_TRUE(peer);
    EXPECT_EQ(next_text(*peer), cc::hello_message(*companion().stored_connection()));
    EXPECT_EQ(server.connections(), 2);
  }
}

TEST_F(SessionFixture, APingIsAnsweredWithItsPayload) {
  TestServer server(TestServer::Tls::Off);
  auto peer = start(server);
  ASSERT_TRUE(peer);
  // The pong has to echo the ping's payload byte for byte.
  peer->send_ping("payload-17");
  auto frame = peer->next_frame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->kind, ClientFrame::Kind::Pong);
  EXPECT_EQ(frame->text, "payload-17");
}

TEST_F(SessionFixture, WithoutReadyPingsGoOutAndCommandsRun) {
  // With a 50 ms period, two pings arrive before the relay has sent anything.
  settings_.relay.timings.ping_period = 50ms;
  TestServer server(TestServer::Tls::Off);
  auto peer = start(server);
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->next_text(), cc::ping_message());
  EXPECT_EQ(peer->next_text(), cc::ping_message());
  // None of these is a ready frame as parse_relay_message reads them, and a ready sent as a binary
  // frame is not read either, so the state must stay connecting.
  for (std::string ignored : {R"({"type":"READY"})", R"({"kind":"ready"})", "not json"}) peer->send_text(ignored);
  peer->send_binary(R"({"type":"ready"})");
  // A command with no command object still runs before any ready and yields a failed result with
  // an empty id and action.
  peer->send_text(R"({"type":"command"})");
  auto result = next_text(*peer);
  ASSERT_TRUE(result);
  EXPECT_EQ(json::parse(*result),
            (json{{"error", "Unknown My Computer action: "}, {"id", ""}, {"ok", false}, {"type", "result"}}));
  for (const auto& status : events()) EXPECT_EQ(status["state"], "connecting");
}

TEST_F(SessionFixture, CloseCodeFourThousandThreeEndsThePairing) {
  TestServer server(TestServer::Tls::Off);
  auto peer = start(server);
  ASSERT_TRUE(peer);
  peer->send_text(R"({"type":"ready"})");
  ASSERT_TRUE(wait_state("connected"));
  // 4003 ends the pairing: the stored computer.json and the keychain items are removed, no
  // reconnect comes within 300 ms, no backoff is recorded, and the status stays at error.
  peer->send_close(4003);
  auto rejected = wait_event([](const json& status) { return status["state"] == "error"; });
  ASSERT_TRUE(rejected);
  EXPECT_EQ(events()[*rejected]["error"], rejection);
  EXPECT_EQ(events()[*rejected]["paired"], false);
  EXPECT_FALSE(std::filesystem::exists(settings_.data_dir / "computer.json"));
  EXPECT_TRUE(keychain_->items.empty());
  EXPECT_EQ(server.next_peer(300ms), nullptr);
  EXPECT_TRUE(backoffs().empty());
  EXPECT_EQ(companion().status_value()["state"], "error");
}

TEST_F(SessionFixture, OtherCloseCodesReconnect) {
  TestServer server(TestServer::Tls::Off);
  auto peer = start(server);
  ASSERT_TRUE(peer);
  // Normal, going-away, 4001 and 0 closes all reconnect, each with a first-attempt wait under 2 s.
  for (int code : {1000, 1001, 4001, 0}) {
    SCOPED_TRACE(code);
    std::size_t from = events().size();
    peer->send_close(code);
    ASSERT_TRUE(wait_state("disconnected", from));
    peer = server.next_peer();
    ASSERT_TRUE(peer);
    EXPECT_EQ(next_text(*peer), cc::hello_message(*companion().stored_connection()));
  }
  for (auto wait : backoffs()) EXPECT_LT(wait, 2000ms);
}

TEST_F(SessionFixture, ANewPairingClosesAnIdleSessionWhichRecordsNothing) {
  TestServer old_relay(TestServer::Tls::Off), new_relay(TestServer::Tls::Off);
  auto peer = start(old_relay);
  ASSERT_TRUE(peer);
  peer->send_text(R"({"type":"ready"})");
  ASSERT_TRUE(wait_state("connected"));
  std::size_t from = events().size();
  // Spawning for another relay closes the old session with code 1000 and reason "closed", then
  // ends its TCP connection; every event from here on must be connecting, so the old session's
  // close reports neither disconnected nor error.
  companion().spawn_socket(connection(relay_url(new_relay)));
  auto close = peer->next_frame();
  ASSERT_TRUE(close);
  EXPECT_EQ(close->kind, ClientFrame::Kind::Close);
  EXPECT_EQ(close->code, 1000);
  EXPECT_EQ(close->text, "closed");
  EXPECT_EQ(peer->next_frame()->kind, ClientFrame::Kind::End);
  auto next = new_relay.next_peer();
  ASSERT_TRUE(next);
  EXPECT_TRUE(next_text(*next));
  auto all = events();
  for (std::size_t i = from; i < all.size(); ++i) EXPECT_EQ(all[i]["state"], "connecting");
}

TEST_F(SessionFixture, ResultsOfADroppedConnectionAreNeverSentOnTheNext) {
  // The launcher sleeps 0.3 s so the first command is still running when its connection drops.
  companion_test::write_script(folder_.path() / "launcher", "sleep 0.3");
  settings_.launcher = {folder_.path() / "launcher", {}, std::chrono::seconds(10)};
  TestServer server(TestServer::Tls::Off);
  auto peer = start(server);
  ASSERT_TRUE(peer);
  peer->send_text(json{{"type", "command"},
                       {"command", {{"id", "first"}, {"action", "computer.launchApp"}, {"params", {{"bundleId", "org.example.A"}}}}}}
                      .dump());
  // The drop comes right after the command is sent, so its result has no open connection to go to.
  peer->drop();
  auto next = server.next_peer();
  ASSERT_TRUE(next);
  ASSERT_TRUE(next_text(*next));
  // Commands run in order, so this one's result comes after the first has finished.
  next->send_text(command("second", "x"));
  auto result = next_text(*next);
  ASSERT_TRUE(result);
  // A result carried over from the dropped connection would arrive here first with id "first".
  EXPECT_EQ(json::parse(*result)["id"], "second");
}

}  // namespace
