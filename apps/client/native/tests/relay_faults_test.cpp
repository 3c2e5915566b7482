// Faults around the relay: the secure store locked while pairing, the relay connection cut during
// the hello and during a command, and a thousand reconnects measured for what they leave behind.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdio>
#include <fstream>

#include "computer_companion/relay_messages.hpp"
#include "support/relay_fixture.hpp"
#include "support/test_files.hpp"
#include "support/test_relay.hpp"

namespace {

namespace cc = corvanta::computer_companion;
namespace fs = std::filesystem;
using json = nlohmann::json;
using relay_test::HttpAnswer;
using relay_test::TestServer;
using namespace std::chrono_literals;

class RelayFaults : public relay_test::RelayFixture {
 protected:
  // websocket_origin gives the server's scheme, host and port, matching its Tls setting.
  std::string relay_url(const TestServer& server) const {
    return server.websocket_origin() + "/sessions/profile-1/computer/companion";
  }
  // The next text the companion sent, pings left out.
  static std::optional<std::string> next_text(relay_test::Peer& peer) {
    // Skips pings until a real text arrives. An empty result, meaning nothing more came, is
    // returned as is.
    for (;;) {
      auto text = peer.next_text();
      if (!text || *text != cc::ping_message()) return text;
    }
  }
  // A helper that never answers listApps and echoes every other command.
  companion_test::ScriptedPeer helper_silent_on_list_apps() {
    // diagnostics is answered with protocolVersion 6. listApps is never answered, which keeps a
    // command in flight for as long as a test needs.
    return companion_test::ScriptedPeer(companion().inner->helper.socket_path(), [](const json& request) {
      std::string cmd = request.value("cmd", "");
      if (cmd == "diagnostics") return companion_test::PeerReply::ok({{"protocolVersion", 6}});
      if (cmd == "listApps") return companion_test::PeerReply::silent();
      return companion_test::PeerReply::ok({{"echo", cmd}});
    });
  }
  // Starts the session on `server`; the relay's side of it once the hello has come.
  std::shared_ptr<relay_test::Peer> start_session(TestServer& server) {
    write_connection(relay_url(server));
    companion().spawn_socket(*companion().stored_connection());
    auto peer = server.next_peer();
    // Returns nullptr when the connection ends before any text, and an empty pointer when no peer
    // connects. Otherwise the peer is returned with its hello already consumed.
    if (peer && !next_text(*peer)) return nullptr;
    return peer;
  }
};

// The earlier connection is written first, and snapshots of its file, keychain items and stored
// connection are kept. After the refused keychain write they must all be unchanged, and no relay
// session may start.
TEST_F(RelayFaults, ALockedSecureStoreRejectsThePairingAndKeepsTheEarlierConnection) {
  TestServer server(TestServer::Tls::On);
  settings_.relay.trusted_origins = {server.origin()};
  write_connection("wss://127.0.0.1:1/sessions/profile-1/computer/companion");
  const std::string earlier_file = test_support::file_contents(settings_.data_dir / "computer.json");
  const auto earlier_items = keychain_->items;
  const auto earlier = companion().stored_connection();
  ASSERT_TRUE(earlier);

  const std::string url = server.websocket_origin() + "/sessions/profile-2/computer/companion";
  server.on_http([&](const relay_test::HttpRequest&) {
    return HttpAnswer::json(200, json{{"connectionId", "conn-new"}, {"credential", "cred-new"}, {"websocketUrl", url},
                                      {"executorVersion", "0.5.1"}, {"protocolVersion", 2}}
                                     .dump());
  });
  // Set only now, after the earlier connection's credential was stored, so that only the new
  // pairing's write is refused.
  keychain_->refuse_writes = true;
  json code{{"version", 1},           {"coordinatorOrigin", server.origin()}, {"profileId", "profile-2"},
            {"pairingId", "pair-1"},  {"secret", "s3cret"},                    {"executorVersion", "0.5.1"},
            {"protocolVersion", 2}};
  auto paired = run(companion().pair(relay_test::pairing_code(code)));
  ASSERT_FALSE(paired);
  EXPECT_EQ(paired.error(), "The keychain is locked.");

  EXPECT_EQ(test_support::file_contents(settings_.data_dir / "computer.json"), earlier_file);
  EXPECT_EQ(keychain_->items, earlier_items);
  EXPECT_EQ(companion().stored_connection(), earlier);
  auto status = companion().status_value();
  EXPECT_EQ(status["paired"], true);
  EXPECT_EQ(status["state"], "connecting") << "a store failure leaves the state where the pairing put it";
  // Waits 300 ms for a peer that must not come. upgrades() being 0 confirms that no websocket
  // upgrade was attempted either.
  EXPECT_FALSE(server.next_peer(300ms)) << "no relay session starts for the rejected pairing";
  EXPECT_EQ(server.upgrades(), 0);
}

// The first connection is dropped as soon as it is accepted. The reconnect must send a hello
// again, and a ready reply must then bring the state to connected.
TEST_F(RelayFaults, ACutDuringTheHelloIsFollowedByAFreshHelloAndReady) {
  TestServer server(TestServer::Tls::On);
  write_connection(relay_url(server));
  companion().spawn_socket(*companion().stored_connection());
  auto first = server.next_peer();
  ASSERT_TRUE(first);
  first->drop();  // at once, while the hello is on its way

  auto second = server.next_peer();
  ASSERT_TRUE(second) << "the session reconnects";
  EXPECT_EQ(next_text(*second), cc::hello_message(*companion().stored_connection()));
  // Only events emitted after this point count, so any earlier connected state cannot satisfy the
  // wait.
  std::size_t from = events().size();
  second->send_text(R"({"type":"ready"})");
  EXPECT_TRUE(wait_state("connected", from));
}

TEST_F(RelayFaults, ACutDuringAHelperCommandDropsItsResultAndTheNextConnectionRunsCommands) {
  auto helper = helper_silent_on_list_apps();
  TestServer server(TestServer::Tls::Off);
  auto peer = start_session(server);
  ASSERT_TRUE(peer);
  json slow{{"type", "command"},
            {"command", {{"id", "cut"}, {"action", "computer.helper"},
                         {"params", {{"cmd", "listApps"}, {"args", json::object()}, {"timeoutMs", 300}}}}}};
  peer->send_text(slow.dump());
  // The helper has the request: the command is under way when the connection goes.
  auto deadline = std::chrono::steady_clock::now() + 20s;
  auto asked = [&] {
    for (const auto& request : helper.requests())
      if (request.value("cmd", "") == "listApps") return true;
    return false;
  };
  while (!asked() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
  ASSERT_TRUE(asked());
  peer->drop();

  auto next = server.next_peer();
  ASSERT_TRUE(next);
  ASSERT_TRUE(next_text(*next));
  next->send_text(json{{"type", "command"}, {"command", {{"id", "after"}, {"action", "x"}}}}.dump());
  auto result = next_text(*next);
  ASSERT_TRUE(result);
  // The first result on the new connection must belong to "after".
  EXPECT_EQ(json::parse(*result)["id"], "after") << "the cut command's result is never sent on the next connection";
}

// The 300 ms command limit cuts the command even though the helper was given 80000 ms, and the
// answer is a timed-out error for "slow". The echo for "next" is expected second, which shows that
// it waits for the first command to end.
TEST_F(RelayFaults, ACommandCutByItsLimitAnswersTimedOutAndTheNextCommandRuns) {
  settings_.relay.timings.command_limit = 300ms;
  auto helper = helper_silent_on_list_apps();
  TestServer server(TestServer::Tls::Off);
  auto peer = start_session(server);
  ASSERT_TRUE(peer);
  auto helper_command = [](const std::string& id, const std::string& cmd) {
    return json{{"type", "command"},
                {"command", {{"id", id}, {"action", "computer.helper"}, {"params", {{"cmd", cmd}, {"timeoutMs", 80000}}}}}}
        .dump();
  };
  peer->send_text(helper_command("slow", "listApps"));
  peer->send_text(helper_command("next", "getMousePosition"));
  auto first = next_text(*peer);
  ASSERT_TRUE(first);
  EXPECT_EQ(json::parse(*first),
            (json{{"error", "My Computer command timed out."}, {"id", "slow"}, {"ok", false}, {"type", "result"}}));
  auto second = next_text(*peer);
  ASSERT_TRUE(second);
  EXPECT_EQ(json::parse(*second),
            (json{{"id", "next"}, {"ok", true}, {"result", {{"echo", "getMousePosition"}}}, {"type", "result"}}));
}

// Heap bytes in use, where the allocator reports them (not under AddressSanitizer).
std::size_t heap_in_use() { return mallinfo2().uordblks; }

// Backoff is set to zero so each reconnect follows at once. Baselines are taken at cycle 50, after
// its hello and before its drop, so warm-up allocations are excluded. After 1000 cycles, open
// descriptors must not exceed the baseline and the heap must grow by less than 256 << 10 = 262144
// bytes. Resident size is only printed.
TEST_F(RelayFaults, AThousandReconnectsLeaveNoDescriptorAndNoMemoryBehind) {
  constexpr int cycles = 1000, warm_up = 50;
  // Nothing the fixture records per cycle, so the heap shows the session alone.
  settings_.emit = [](std::string_view, const json&) {};
  settings_.relay.on_backoff = [](std::chrono::milliseconds) {};
  settings_.relay.timings.backoff_scale = 0;
  TestServer server(TestServer::Tls::Off);
  write_connection(relay_url(server));
  companion().spawn_socket(*companion().stored_connection());

  std::size_t fds_before = 0, heap_before = 0;
  long rss_before = 0;
  // The second field of statm is resident pages. Multiplying by the page size in KiB (4 for
  // 4096-byte pages) gives KiB.
  auto rss_kb = [] {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
  };
  // Each cycle accepts the reconnect, waits for its hello and drops it, which triggers the next
  // reconnect.
  for (int cycle = 1; cycle <= cycles; ++cycle) {
    auto peer = server.next_peer();
    ASSERT_TRUE(peer) << "cycle " << cycle;
    ASSERT_TRUE(next_text(*peer)) << "no hello in cycle " << cycle;
    if (cycle == warm_up) {
      fds_before = test_support::open_descriptors();
      heap_before = heap_in_use();
      rss_before = rss_kb();
    }
    peer->drop();
  }
  // Measuring after this hello matches the baseline's state: one live connection with its hello
  // sent.
  auto last = server.next_peer();
  ASSERT_TRUE(last);
  ASSERT_TRUE(next_text(*last));
  std::size_t fds_after = test_support::open_descriptors(), heap_after = heap_in_use();
  long rss_after = rss_kb();
  std::printf("relay reconnects %d..%d: open descriptors %zu -> %zu, heap in use %zu -> %zu bytes, resident %ld -> %ld KiB\n",
              warm_up, cycles, fds_before, fds_after, heap_before, heap_after, rss_before, rss_after);
  EXPECT_LE(fds_after, fds_before);
  // When the allocator reports zero, as under AddressSanitizer, the heap check is skipped.
  if (heap_before > 0) EXPECT_LT(heap_after, heap_before + (256u << 10));
}

}  // namespace
