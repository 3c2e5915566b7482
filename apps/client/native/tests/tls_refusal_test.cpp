// The companion's TLS connections refuse a server it must not trust: one whose certificate chains
// to a root outside the trusted set, and one whose certificate names another host. The pairing
// exchange, the revoke and the relay WebSocket each end at the handshake, so the server never
// sees the exchange's secret, the revoke's credential or the relay's hello.
#include <gtest/gtest.h>

#include "support/refused_certificates.hpp"
#include "support/relay_fixture.hpp"
#include "support/test_relay.hpp"

namespace {

namespace cc = corvanta::computer_companion;
using json = nlohmann::json;
using relay_test::HttpAnswer;
using relay_test::TestServer;
using namespace std::chrono_literals;

struct Refused {
  const char* name;
  relay_test::ServerCertificate relay_test::RefusedCertificates::*certificate;
};
void PrintTo(const Refused& refused, std::ostream* out) { *out << refused.name; }

// One companion per certificate, as a fresh client meets each server.
class TlsRefusal : public relay_test::RelayFixture, public ::testing::WithParamInterface<Refused> {
 protected:
  relay_test::ServerCertificate certificate() const { return certificates_.*GetParam().certificate; }

  static void SetUpTestSuite() { certificates_ = relay_test::make_refused_certificates(certificate_folder_.path()); }

  // What a server that answered would have been given; the refused one must see none of it.
  static json good_reply(const TestServer& server) {
    return {{"connectionId", "conn-1"},
            {"credential", "relay-credential"},
            {"websocketUrl", server.websocket_origin() + "/sessions/profile-1/computer/companion"},
            {"executorVersion", "0.5.1"},
            {"protocolVersion", 2}};
  }

  static void expect_nothing_received(TestServer& server) {
    EXPECT_TRUE(server.wait_unused_connections(1)) << "the client never connected, or sent something";
    EXPECT_TRUE(server.http_requests().empty()) << server.http_requests().front().body;
    EXPECT_EQ(server.upgrades(), 0);
  }

  static inline companion_test::TempDir certificate_folder_;
  static inline relay_test::RefusedCertificates certificates_;
};

TEST_P(TlsRefusal, ThePairingExchangeSendsNoSecret) {
  TestServer server(certificate());
  server.on_http([&](const relay_test::HttpRequest&) { return HttpAnswer::json(200, good_reply(server).dump()); });
  settings_.relay.trusted_origins = {server.origin()};
  json code{{"version", 1},          {"coordinatorOrigin", server.origin()}, {"profileId", "profile-1"},
            {"pairingId", "pair-1"}, {"secret", "pairing-secret"},          {"executorVersion", "0.5.1"},
            {"protocolVersion", 2}};
  auto paired = run(companion().pair(relay_test::pairing_code(code)));
  ASSERT_FALSE(paired);
  EXPECT_EQ(paired.error(), "Cannot reach the Corvanta relay.");
  EXPECT_EQ(companion().status_value()["state"], "error");
  EXPECT_FALSE(companion().stored_connection());
  expect_nothing_received(server);
}

TEST_P(TlsRefusal, TheRevokeSendsNoCredential) {
  TestServer server(certificate());
  server.on_http([](const relay_test::HttpRequest&) { return HttpAnswer::json(200, "{}"); });
  write_connection("wss://127.0.0.1:1/sessions/profile-1/computer/companion", server.origin());
  auto done = run(cc::computer_native_disconnect(companion()));
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done.value(), json(nullptr)) << "a revoke that fails still disconnects";
  EXPECT_FALSE(companion().stored_connection());
  expect_nothing_received(server);
}

TEST_P(TlsRefusal, TheRelaySessionSendsNoHello) {
  TestServer server(certificate());
  write_connection(server.websocket_origin() + "/sessions/profile-1/computer/companion");
  std::size_t from = events().size();
  companion().spawn_socket(*companion().stored_connection());
  auto failed = wait_event(
      [](const json& status) { return status["state"] == "error" && status["error"] == "Cannot reach the Corvanta relay."; },
      from);
  EXPECT_TRUE(failed) << "the session did not report the refused relay";
  expect_nothing_received(server);
  // The session retries the same server; it is refused each time and never says hello.
  EXPECT_TRUE(server.wait_unused_connections(2));
  EXPECT_EQ(server.upgrades(), 0);
  EXPECT_TRUE(run(cc::computer_native_disconnect(companion())));
}

INSTANTIATE_TEST_SUITE_P(Certificates, TlsRefusal,
                         ::testing::Values(Refused{"UntrustedRoot", &relay_test::RefusedCertificates::untrusted_root},
                                           Refused{"OtherHost", &relay_test::RefusedCertificates::other_host}),
                         [](const ::testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });

}  // namespace
