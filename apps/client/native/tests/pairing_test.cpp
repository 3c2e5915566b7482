/*
 * PairingFixture runs the companion's pair against a local TLS test server whose origin it adds to
 * the trusted list, so codes can point at it. Each test sets the server's reply to the exchange
 * POST through on_http. It then inspects the recorded requests, the emitted state events, the
 * computer.json file, the keychain items and the relay session that follows. A success stores the
 * connection and credential and sends a hello on a new websocket. A failure returns the error,
 * emits it in an error event and writes no computer.json.
 */
#include <gtest/gtest.h>

#include "computer_companion/pairing_code.hpp"
#include "computer_companion/relay_messages.hpp"
#include "support/relay_fixture.hpp"
#include "support/test_relay.hpp"

namespace {

namespace cc = corvanta::computer_companion;
using json = nlohmann::json;
using relay_test::HttpAnswer;
using relay_test::TestServer;
using namespace std::chrono_literals;

class PairingFixture : public relay_test::RelayFixture {
 protected:
  // The server is constructed before this body runs, so its origin is ready. Trusting it lets
  // codes aimed at the server pass the origin check.
  PairingFixture() { settings_.relay.trusted_origins = {server_.origin()}; }

  // profile_key lets a test put the profile under sessionId instead of profileId.
  json code_object(const std::string& profile_key = "profileId") const {
    return {{"version", 1},          {"coordinatorOrigin", server_.origin()}, {profile_key, "profile 7/a"},
            {"pairingId", "pair-1"}, {"secret", "s3cret"},                    {"executorVersion", "0.5.1"},
            {"protocolVersion", 2}};
  }

  // Built from the server's own port and the percent-encoded profile, as the reply check demands.
  std::string relay_url() const {
    return "wss://127.0.0.1:" + std::to_string(server_.port()) + "/sessions/profile%207%2Fa/computer/companion";
  }

  json good_reply() const {
    return {{"connectionId", "conn-9"}, {"credential", "cred-9"}, {"websocketUrl", relay_url()},
            {"executorVersion", "0.5.1"}, {"protocolVersion", 2}};
  }

  // Returns an empty string on success, otherwise the error text.
  std::string pair(const std::string& code) {
    auto paired = run(companion().pair(code));
    return paired ? "" : paired.error();
  }

  TestServer server_{TestServer::Tls::On};
};

// Beyond what is stored, this test checks the exchange request itself. It is a single JSON POST to
// the profile's percent-encoded pairings path, with a body in the key order shown that carries the
// install id. It also checks that the hello built from the stored connection is the first text on
// the relay connection.
TEST_F(PairingFixture, ASuccessfulPairingStoresTheConnectionAndStartsTheSession) {
  server_.on_http([this](const relay_test::HttpRequest&) { return HttpAnswer::json(200, good_reply().dump()); });
  ASSERT_EQ(pair("\n  " + relay_test::pairing_code(code_object()) + "  \n"), "");
  EXPECT_EQ(companion().status_value()["paired"], true);
  EXPECT_TRUE(std::filesystem::exists(settings_.data_dir / "computer.json"));
  EXPECT_EQ(keychain_->items.at("conn-9"), "cred-9");
  EXPECT_EQ(events().at(0)["state"], "connecting");

  auto requests = server_.http_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/sessions/profile%207%2Fa/computer/pairings/exchange");
  EXPECT_EQ(requests[0].content_type, "application/json");
  auto install = companion().install_id();
  ASSERT_TRUE(install);
  EXPECT_EQ(requests[0].body, R"({"executorVersion":"0.5.1","installId":")" + install.value() +
                                  R"(","pairingId":"pair-1","protocolVersion":2,"secret":"s3cret"})");

  auto stored = companion().stored_connection();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->profile_id, "profile 7/a");
  EXPECT_EQ(stored->coordinator_origin, server_.origin());
  auto peer = server_.next_peer();
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->next_text(), cc::hello_message(*stored));
}

// The exchange path and the stored profile come from sessionId when profileId is absent.
TEST_F(PairingFixture, SessionIdNamesTheProfileWhenProfileIdIsMissing) {
  server_.on_http([this](const relay_test::HttpRequest&) { return HttpAnswer::json(200, good_reply().dump()); });
  ASSERT_EQ(pair(relay_test::pairing_code(code_object("sessionId"))), "");
  EXPECT_EQ(server_.http_requests().at(0).target, "/sessions/profile%207%2Fa/computer/pairings/exchange");
  EXPECT_EQ(companion().stored_connection()->profile_id, "profile 7/a");
}

// A non-2xx reply with a string "error" passes that text through, even when it is empty. Any other
// non-2xx reply becomes "Pairing failed with HTTP n". A 2xx body that is not JSON counts as
// incomplete. Each failure emits exactly two events, connecting then error.
TEST_F(PairingFixture, RepliesThatFailRecordTheirMessage) {
  auto reply_with = [this](const std::string& key, json value) {
    json reply = good_reply();
    reply[key] = std::move(value);
    return reply.dump();
  };
  std::string wss = relay_url().substr(6);
  struct Case {
    std::string name;
    HttpAnswer answer;
    std::string error;
  };
  std::vector<Case> cases = {
      {"2xx not JSON", HttpAnswer::json(201, "<html>"), "Pairing response is incomplete."},
      {"503 not JSON", HttpAnswer::json(503, "busy"), "Pairing failed with HTTP 503."},
      {"400 with error", HttpAnswer::json(400, R"({"error":"This pairing code has expired."})"), "This pairing code has expired."},
      {"400 with empty error", HttpAnswer::json(400, R"({"error":""})"), ""},
      {"409 with numeric error", HttpAnswer::json(409, R"({"error":5})"), "Pairing failed with HTTP 409."},
      {"versions", HttpAnswer::json(200, reply_with("protocolVersion", 3)), "Pairing response does not match this companion version."},
      {"ws scheme", HttpAnswer::json(200, reply_with("websocketUrl", "ws://" + wss)), "Pairing response returned an invalid computer relay."},
      {"letter case", HttpAnswer::json(200, reply_with("websocketUrl", "WSS://" + wss)), "Pairing response returned an invalid computer relay."},
      {"trailing slash", HttpAnswer::json(200, reply_with("websocketUrl", relay_url() + "/")), "Pairing response returned an invalid computer relay."},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    // Each case replaces the handler. Events are counted from `from` so those of earlier cases are
    // skipped.
    server_.on_http([answer = item.answer](const relay_test::HttpRequest&) { return answer; });
    std::size_t from = events().size();
    auto paired = run(companion().pair(relay_test::pairing_code(code_object())));
    ASSERT_FALSE(paired);
    EXPECT_EQ(paired.error(), item.error);
    auto all = events();
    ASSERT_EQ(all.size(), from + 2);
    EXPECT_EQ(all[from]["state"], "connecting");
    EXPECT_EQ(all[from + 1]["state"], "error");
    EXPECT_EQ(all[from + 1]["error"], item.error);
    EXPECT_FALSE(std::filesystem::exists(settings_.data_dir / "computer.json"));
  }
}

// The held request outlasts the 300 ms pairing limit. The result and the status both report the
// relay as unreachable.
TEST_F(PairingFixture, ASilentCoordinatorRunsOutOfTime) {
  settings_.relay.timings.pairing_limit = 300ms;
  server_.on_http([](const relay_test::HttpRequest&) { return HttpAnswer::hold(); });
  EXPECT_EQ(pair(relay_test::pairing_code(code_object())), "Cannot reach the Corvanta relay.");
  EXPECT_EQ(companion().status_value()["state"], "error");
  EXPECT_EQ(companion().status_value()["error"], "Cannot reach the Corvanta relay.");
}

// The quit ends an exchange the coordinator holds: with an hour's limit, nothing else could.
TEST_F(PairingFixture, EndingTheRequestsLetsAHeldExchangeGoAtOnce) {
  settings_.relay.timings.pairing_limit = std::chrono::hours(1);
  server_.on_http([](const relay_test::HttpRequest&) { return HttpAnswer::hold(); });
  // Waiting until the server has recorded the request makes end_requests hit an exchange that is
  // in flight.
  auto pairing = start(companion().pair(relay_test::pairing_code(code_object())));
  ASSERT_TRUE(server_.wait_http_requests(1));
  companion().end_requests();
  // 20 seconds only guards against a hang, since the hour limit would not end the wait.
  ASSERT_EQ(pairing.wait_for(20s), std::future_status::ready);
  auto ended = pairing.get();
  ASSERT_FALSE(ended->ok());
  EXPECT_EQ(ended->error(), "Cannot reach the Corvanta relay.");
  // After the quit nothing more is sent.
  EXPECT_EQ(pair(relay_test::pairing_code(code_object())), "Cannot reach the Corvanta relay.");
  // Only the first request ever reached the server, so the second pair failed without sending
  // anything.
  EXPECT_EQ(server_.http_requests().size(), 1u);
}

// The origin check comes before any request, event, or install id file.
TEST_F(PairingFixture, AnUntrustedCoordinatorIsNeverAsked) {
  settings_.relay.trusted_origins = {"https://127.0.0.1:1"};
  EXPECT_EQ(pair(relay_test::pairing_code(code_object())), "Pairing coordinator origin is invalid.");
  EXPECT_TRUE(server_.http_requests().empty());
  EXPECT_TRUE(events().empty());
  EXPECT_FALSE(std::filesystem::exists(settings_.data_dir / "computer-install.json"));
}

// The origin is trusted, but nothing listens on closed_port, so the connection fails and is
// reported as an unreachable relay.
TEST_F(PairingFixture, AnUnreachableCoordinatorIsReported) {
  std::string origin = "https://127.0.0.1:" + std::to_string(relay_test::closed_port());
  settings_.relay.trusted_origins = {origin};
  json object = code_object();
  object["coordinatorOrigin"] = origin;
  EXPECT_EQ(pair(relay_test::pairing_code(object)), "Cannot reach the Corvanta relay.");
  EXPECT_EQ(companion().status_value()["state"], "error");
}

}  // namespace
