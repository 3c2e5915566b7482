/*
 * Runs the native messaging host as a browser would launch it, through FakeChrome, and checks what
 * the host does at both of its ends. HostRelay listens on the bridge's socket path itself, with no
 * bridge behind it, so each test sees the raw length-prefixed frames the host writes and can close
 * or half-close its end at will. Tests create the listener first, then launch the host, then
 * accept its connection. The last test runs a real bridge to check that a profile admitted through
 * the host is forgotten once the host exits.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstring>
#include <future>

#include "browser_bridge/frame.hpp"
#include "browser_bridge/host.hpp"
#include "browser_bridge/socket.hpp"
#include "support/bridge_fixture.hpp"

namespace corvanta::browser_bridge {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test_support::FakeChrome;
using test_support::WAIT;

constexpr const char* ORIGIN = "chrome-extension://kcbnhafolgmejpdiabkhnlecgfomjpdb/";

// The client's end of the socket, without the bridge's rules, to see exactly what a host sends.
class HostRelay : public test_support::BridgeFixture {
 protected:
  // Creates the support folder before listening, since the socket file lives inside it; the
  // listener stays open for the whole test, so later hosts queue on it.
  void listen() {
    std::filesystem::create_directories(support_folder());
    auto listener = listen_unix(socket_path());
    ASSERT_TRUE(listener.ok()) << listener.error();
    listener_ = std::move(listener.value());
  }
  // A listening socket reports POLLIN when a connection waits to be accepted, so true means some
  // host has connected; a zero timeout checks without waiting.
  bool connection_waiting(std::chrono::milliseconds timeout) const {
    pollfd entry{listener_.get(), POLLIN, 0};
    return ::poll(&entry, 1, static_cast<int>(timeout.count())) == 1;
  }
  // Gives an empty descriptor both when no host connects within WAIT and when accept fails, so
  // callers test it with ASSERT_TRUE.
  UniqueFd accept_host() {
    if (!connection_waiting(WAIT)) return UniqueFd();
    auto connection = accept_connection(listener_.get());
    return connection.ok() ? std::move(connection.value()) : UniqueFd();
  }
  // Each host is given the fixture's temporary home, which the socket path lies under.
  std::unique_ptr<FakeChrome> chrome(const std::string& origin = ORIGIN) {
    return std::make_unique<FakeChrome>(origin, home_.path());
  }
  UniqueFd listener_;
};

TEST_F(HostRelay, AnOriginOtherThanTheExtensionsEndsWithOneWithoutConnecting) {
  listen();
  // These differ from the accepted origin by a missing trailing slash, an empty extension id and
  // another id; each must end the host with 1.
  for (const char* origin : {"chrome-extension://kcbnhafolgmejpdiabkhnlecgfomjpdb", "chrome-extension://",
                             "chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/"}) {
    SCOPED_TRACE(origin);
    auto host = chrome(origin);
    ASSERT_TRUE(host->started());
    EXPECT_EQ(host->wait_exit(), 1);
  }
  // Checked after every host has exited: no connection is pending, so none of them reached the
  // socket.
  EXPECT_FALSE(connection_waiting(0ms));
}

TEST_F(HostRelay, WithoutARunningBridgeTheHostEndsWithOne) {
  // Without listen() nothing is bound at the socket path, so the host cannot connect and ends with
  // 1.
  auto without_socket = chrome();
  EXPECT_EQ(without_socket->wait_exit(), 1);
  // With no home the host cannot locate the socket either, and also ends with 1.
  FakeChrome without_home(ORIGIN, std::nullopt);
  EXPECT_EQ(without_home.wait_exit(), 1);
}

TEST_F(HostRelay, FramesCrossInBothDirectionsWithTheSameContent) {
  listen();
  auto host = chrome();
  auto bridge_end = accept_host();
  ASSERT_TRUE(bridge_end);

  std::string from_chrome = R"(  {"type": "hello", "z": {"b": 1, "a": [1.5, "\u00e9", null]}, "profileId": "p"}  )";
  ASSERT_TRUE(host->send_raw(static_cast<std::uint32_t>(from_chrome.size()), from_chrome));
  // What the bridge must receive: keys sorted, no spaces and the escape written as raw UTF-8,
  // which is why the length is checked against this string and not the input's.
  std::string compact = R"({"profileId":"p","type":"hello","z":{"a":[1.5,"é",null],"b":1}})";
  auto header = test_support::read_exactly(bridge_end.get(), 4, WAIT);
  ASSERT_TRUE(header.has_value());
  std::uint32_t length;
  // The 4-byte length prefix is copied in host byte order, as native messaging frames it.
  std::memcpy(&length, header->data(), 4);
  ASSERT_EQ(length, compact.size());
  EXPECT_EQ(test_support::read_exactly(bridge_end.get(), length, WAIT), compact);

  json from_bridge = {{"type", "pair"}, {"id", "12"}, {"pairingCode", "crvnt1.x"}};
  ASSERT_TRUE(write_frame(bridge_end.get(), from_bridge).ok());
  // Chrome keeps its end open: the frame only arrives if the host flushed it.
  EXPECT_EQ(host->receive(), from_bridge);
  // A top-level array passes too, so the host relays any JSON value and not only objects.
  ASSERT_TRUE(write_frame(bridge_end.get(), json::array({1, "two"})).ok());
  EXPECT_EQ(host->receive(), json::array({1, "two"}));
}

TEST_F(HostRelay, ChromeEndingItsInputOrSendingABadFrameEndsTheHostWithZero) {
  listen();
  const std::pair<const char*, std::function<void(FakeChrome&)>> endings[] = {
      {"input closed", [](FakeChrome& host) { host.close_input(); }},
      {"zero length", [](FakeChrome& host) { host.send_raw(0, ""); }},
      {"invalid JSON", [](FakeChrome& host) { host.send_raw(3, "{x}"); }},
  };
  // Each ending runs against a fresh host and connection; the host must exit 0 and its bridge
  // connection must then reach end of file.
  for (const auto& [name, end] : endings) {
    SCOPED_TRACE(name);
    auto host = chrome();
    auto bridge_end = accept_host();
    ASSERT_TRUE(bridge_end);
    end(*host);
    EXPECT_EQ(host->wait_exit(), 0);
    EXPECT_TRUE(test_support::ends_within(bridge_end.get()));
  }
}

TEST_F(HostRelay, TheBridgeClosingEndsEveryHostWithZero) {
  listen();
  auto first = chrome();
  auto first_end = accept_host();
  auto second = chrome();
  auto second_end = accept_host();
  ASSERT_TRUE(first_end && second_end);
  // Closing both bridge ends, with two hosts connected at once, must end each host on its own.
  first_end.reset();
  second_end.reset();
  EXPECT_EQ(first->wait_exit(), 0);
  EXPECT_EQ(second->wait_exit(), 0);
}

TEST_F(HostRelay, AFrameThatCannotReachTheBridgeEndsWithOne) {
  listen();
  {
    SCOPED_TRACE("bridge stopped reading");
    auto host = chrome();
    auto bridge_end = accept_host();
    ASSERT_TRUE(bridge_end);
    ::shutdown(bridge_end.get(), SHUT_RD);
    // The bridge end was shut for reading just before, so relaying this frame fails and the host
    // must end with 1.
    ASSERT_TRUE(host->send({{"type", "hello"}}));
    EXPECT_EQ(host->wait_exit(), 1);
  }
  {
    SCOPED_TRACE("compact form above the limit");
    auto host = chrome();
    auto bridge_end = accept_host();
    ASSERT_TRUE(bridge_end);
    // Each 1E9 is written again as 1000000000.0, four times as long.
    std::string body = "[1E9";
    while (body.size() + 5 < 32768) body += ",1E9";
    // The loop keeps the raw body below 32,768 bytes, so only the longer compact form the host
    // writes can exceed its limit.
    body += "]";
    ASSERT_TRUE(host->send_raw(static_cast<std::uint32_t>(body.size()), body));
    EXPECT_EQ(host->wait_exit(), 1);
  }
}

TEST(HostDecision, AnyOtherFirstArgumentLeavesTheProcessToTheApplication) {
  // None of these has exactly the origin as its first argument: no argument, an empty one, a flag
  // before the origin, a capitalised scheme, a cut-off scheme and a custom-scheme link.
  const std::vector<std::vector<const char*>> launches = {
      {"corvanta"},
      {"corvanta", ""},
      {"corvanta", "--automation", "chrome-extension://kcbnhafolgmejpdiabkhnlecgfomjpdb/"},
      {"corvanta", "Chrome-Extension://kcbnhafolgmejpdiabkhnlecgfomjpdb/"},
      {"corvanta", "chrome-extension:/"},
      {"corvanta", "corvanta://auth/callback?code=1"},
  };
  for (const auto& launch : launches) {
    std::vector<char*> argv;
    // run_host takes a mutable argv, so the literals are cast to char* to build one shaped like
    // main's.
    for (const char* argument : launch) argv.push_back(const_cast<char*>(argument));
    SCOPED_TRACE(launch.size() > 1 ? launch[1] : "(none)");
    run_host(static_cast<int>(argv.size()), argv.data());  // returns instead of ending the process
  }
}

class HostWithBridge : public test_support::BridgeFixture {};

TEST_F(HostWithBridge, PairsThroughTheHostAndForgetsTheProfileWhenTheHostEnds) {
  // A one-hour pair wait keeps the pair call from timing out while the test answers it through the
  // host.
  start(BridgeTimings{.pair_wait = 1h});
  FakeChrome chrome(ORIGIN, home_.path());
  ASSERT_TRUE(chrome.send({{"type", "hello"}, {"version", 1}, {"profileId", "Profile-7"}}));
  // Waits until the bridge has registered the hello, so profiles() is read only after that.
  ASSERT_TRUE(watch_->admitted_at_least(1));
  // The label shows only the id's last six bytes, "Profile-7" giving "file-7".
  EXPECT_EQ(bridge_->profiles(), json::parse(R"([{"id": "Profile-7", "label": "Chrome profile \u00b7 file-7"}])"));

  auto pairing = pair_async("Profile-7", "crvnt1.opaque");
  // The pair request reaches FakeChrome through the host and the result goes back the same way, so
  // both directions of the relay carry a real exchange.
  auto request = chrome.receive();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ((*request)["pairingCode"], "crvnt1.opaque");
  ASSERT_TRUE(chrome.send({{"type", "result"}, {"id", (*request)["id"]}, {"ok", true}}));
  ASSERT_EQ(pairing.wait_for(WAIT), std::future_status::ready);
  EXPECT_TRUE(pairing.get().ok());

  // Closing the host's input ends it with 0, and the bridge must drop the profile once that
  // connection's clean-up has run.
  chrome.close_input();
  EXPECT_EQ(chrome.wait_exit(), 0);
  ASSERT_TRUE(watch_->ended_at_least(1));
  EXPECT_EQ(bridge_->profiles(), json::array());
}

}  // namespace
}  // namespace corvanta::browser_bridge
