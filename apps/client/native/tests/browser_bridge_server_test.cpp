/*
 * Checks how the bridge starts, admits extensions and stops. Start makes the private support
 * folder and listening socket, writes the browser's native messaging manifest naming this
 * executable, takes over a socket file nobody listens on and refuses anything else at its path. A
 * connection must send a valid hello within the hello timeout to be admitted; each admitted
 * profile is listed by profiles() until its connection ends or a later one for the same profile
 * replaces it. Stop ends every connection, waits for their threads and accepts nothing more.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>

#include "browser_bridge/frame.hpp"
#include "browser_bridge/paths.hpp"
#include "support/bridge_fixture.hpp"

namespace corvanta::browser_bridge {
namespace {

using nlohmann::json;
using test_support::BridgeFixture;
using test_support::TempHome;
using test_support::ScopedHome;

// Reads the whole file as bytes, so the manifest can be compared with its exact text.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// lstat does not follow a symlink, so the mode is that of the path itself; a failed call is
// reported as a test failure and the zeroed mode is returned.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode;
}

// A socket file that nobody listens on any more, as a crashed client leaves it.
void leave_stale_socket(const std::filesystem::path& path) {
  // Binding creates the socket file; closing without listen or unlink leaves a file at the path
  // that refuses connections.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copying at most one byte less than sun_path keeps the zeroed last byte as the terminator.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

class BridgeStart : public BridgeFixture {};

TEST_F(BridgeStart, MakesThePrivateFolderAndSocketAndWritesTheManifest) {
  // Widened to 0755 first, so the 0700 check below shows start tightens an existing folder rather
  // than only creating one.
  std::filesystem::create_directories(support_folder());
  ::chmod(support_folder().c_str(), 0755);
  auto manifests = home_.path() / ".config/google-chrome/NativeMessagingHosts";
  // Not even the browser's config folder exists, so start must create the whole chain of folders.
  ASSERT_FALSE(std::filesystem::exists(manifests.parent_path()));

  start();

  EXPECT_EQ(mode_of(support_folder()) & 0777, 0700);
  EXPECT_TRUE(S_ISSOCK(mode_of(socket_path())));
  EXPECT_EQ(mode_of(socket_path()) & 0777, 0600);
  // The manifest must name this test binary, read through /proc/self/exe.
  auto executable = std::filesystem::read_symlink("/proc/self/exe").string();
  // Compared as exact text: two-space indent, keys in this order and no trailing newline.
  EXPECT_EQ(read_file(manifests / "io.corvanta.browser.json"),
            "{\n"
            "  \"allowed_origins\": [\n"
            "    \"chrome-extension://kcbnhafolgmejpdiabkhnlecgfomjpdb/\"\n"
            "  ],\n"
            "  \"description\": \"Corvanta desktop browser pairing\",\n"
            "  \"name\": \"io.corvanta.browser\",\n"
            "  \"path\": \"" + executable + "\",\n"
            "  \"type\": \"stdio\"\n"
            "}");
  // No temporary file is left beside the manifest.
  EXPECT_FALSE(std::filesystem::exists(manifests / "io.corvanta.browser.json.tmp"));
}

TEST_F(BridgeStart, RewritesAManifestThatNamesAnotherExecutable) {
  auto manifests = home_.path() / ".config/google-chrome/NativeMessagingHosts";
  std::filesystem::create_directories(manifests);
  // An outdated manifest with an extra key and a leftover temporary file are both there before
  // start.
  std::ofstream(manifests / "io.corvanta.browser.json") << R"({"path": "/old/place/corvanta", "extra": true})";
  std::ofstream(manifests / "io.corvanta.browser.json.tmp") << "left over";

  start();

  auto manifest = json::parse(read_file(manifests / "io.corvanta.browser.json"));
  EXPECT_EQ(manifest["path"], std::filesystem::read_symlink("/proc/self/exe").string());
  // The extra key is gone, so the file is written anew rather than merged.
  EXPECT_FALSE(manifest.contains("extra"));
}

// Chrome reads host manifests below its user data folder, which follows XDG_CONFIG_HOME.
TEST_F(BridgeStart, WritesTheManifestWhereChromeLooksForIt) {
  const auto config = home_.path() / "elsewhere/config";
  // A set XDG_CONFIG_HOME puts the manifest under it; an empty or unset one falls back to .config
  // in the home.
  const std::pair<std::optional<std::string>, std::filesystem::path> cases[] = {
      {config.string(), config / "google-chrome/NativeMessagingHosts"},
      {"", home_.path() / ".config/google-chrome/NativeMessagingHosts"},
      {std::nullopt, home_.path() / ".config/google-chrome/NativeMessagingHosts"},
  };
  for (const auto& [variable, folder] : cases) {
    SCOPED_TRACE(variable.value_or("(unset)"));
    // Both candidate folders are cleared each round so an earlier case's manifest cannot satisfy
    // this one.
    std::filesystem::remove_all(home_.path() / ".config");
    std::filesystem::remove_all(config);
    test_support::ScopedVariable scoped("XDG_CONFIG_HOME", variable);
    auto started = make_bridge()->start();
    ASSERT_TRUE(started.ok()) << started.error();
    ASSERT_TRUE(std::filesystem::exists(folder / "io.corvanta.browser.json")) << folder;
    auto manifest = json::parse(read_file(folder / "io.corvanta.browser.json"));
    EXPECT_EQ(manifest["path"], std::filesystem::read_symlink("/proc/self/exe").string());
    // The folder this case must not touch: .config in the home when the variable points elsewhere,
    // the other location otherwise.
    const auto other = folder == config / "google-chrome/NativeMessagingHosts" ? home_.path() / ".config" : config;
    EXPECT_FALSE(std::filesystem::exists(other)) << other;
    // The next start takes over the socket of this one.
    std::filesystem::remove(socket_path());
  }
}

TEST_F(BridgeStart, ReplacesAStaleSocket) {
  std::filesystem::create_directories(support_folder());
  // The stale socket file is in place before start; start must take the path over and serve on it.
  leave_stale_socket(socket_path());

  start();

  auto extension = admit("profile");
  EXPECT_EQ(bridge_->profiles().size(), 1u);
}

TEST_F(BridgeStart, RefusesALiveBridgeAndKeepsServingIt) {
  start();
  // A second bridge finds the first one listening and is refused; the first must keep admitting
  // connections.
  auto second = make_bridge()->start();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "Browser bridge is already in use");
  auto extension = admit("still-served");
  EXPECT_EQ(bridge_->profiles().size(), 1u);
}

TEST(BridgeStartRefusal, AnythingButASocketAtThePathIsInUse) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
  };
  // A regular file, a folder and a symlink to a missing target are each refused rather than
  // removed like a stale socket, even the link that points nowhere.
  const Case cases[] = {
      {"regular file", [](const auto& path) { std::ofstream(path) << "x"; }},
      {"folder", [](const auto& path) { std::filesystem::create_directory(path); }},
      {"dangling link", [](const auto& path) { std::filesystem::create_symlink("nowhere.sock", path); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    // Points the home at a fresh temporary folder for this case only; the path built below is the
    // socket path under it.
    ScopedHome scoped(home.path());
    auto path = home.path() / ".local/share/io.corvanta.client/chrome.sock";
    std::filesystem::create_directories(path.parent_path());
    c.make(path);
    auto started = std::make_shared<Bridge>()->start();
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), "Browser bridge is already in use");
  }
}

TEST(BridgeStartRefusal, NoHomeMeansNoBridge) {
  // With no home, base() and start fail with the same message.
  ScopedHome scoped(std::nullopt);
  auto folder = base();
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "Home directory unavailable");
  auto started = std::make_shared<Bridge>()->start();
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(), "Home directory unavailable");
}

class BridgeHello : public BridgeFixture {};

TEST_F(BridgeHello, RefusesEveryHelloThatBreaksARuleAndClosesWithoutAnswer) {
  start();
  const json hello = {{"type", "hello"}, {"version", 1}, {"profileId", "abc"}};
  auto with = [&](const char* key, json value) {
    json changed = hello;
    changed[key] = std::move(value);
    return changed;
  };
  // Each case breaks one rule: version must be the integer 1, profileId a string of 1 to 100 bytes
  // without a full stop, type must be hello, and the frame an object.
  const std::pair<const char*, json> cases[] = {
      {"version 1.0", with("version", 1.0)},
      {"version 2", with("version", 2)},
      {"version text", with("version", "1")},
      {"version missing", json{{"type", "hello"}, {"profileId", "abc"}}},
      {"101 bytes", with("profileId", std::string(101, 'a'))},
      {"empty id", with("profileId", "")},
      {"full stop", with("profileId", "a.b")},
      {"id number", with("profileId", 7)},
      {"other type", with("type", "result")},
      {"not an object", json::array({hello})},
  };
  for (const auto& [name, frame] : cases) {
    SCOPED_TRACE(name);
    auto extension = connect();
    ASSERT_TRUE(extension->send(frame));
    // The connection ends, and nothing was sent back before it did.
    EXPECT_TRUE(extension->ends());
    EXPECT_EQ(extension->receive(std::chrono::milliseconds(0)), std::nullopt);
  }
  // No refused hello left a profile registered.
  EXPECT_EQ(bridge_->profiles(), json::array());
}

TEST_F(BridgeHello, AdmitsAProfileIdOfExactly100BytesAndIgnoresOtherKeys) {
  start();
  // 100 bytes, the longest id allowed, with underscore and hyphen accepted.
  std::string id = std::string(98, 'A') + "_-";
  auto extension = connect();
  // The extra browser key is ignored rather than refused.
  ASSERT_TRUE(extension->send({{"type", "hello"}, {"version", 1}, {"profileId", id}, {"browser", "chrome"}}));
  ASSERT_TRUE(watch_->admitted_at_least(1));
  ASSERT_EQ(bridge_->profiles().size(), 1u);
  EXPECT_EQ(bridge_->profiles()[0]["id"], id);
}

TEST_F(BridgeHello, SilenceOrAHalfFrameBeforeTheHelloClosesTheConnection) {
  // A 50 ms hello timeout; one connection sends nothing, the other a header promising 40 bytes
  // followed by only seven.
  start(BridgeTimings{.hello_timeout = std::chrono::milliseconds(50)});
  auto silent = connect();
  auto halfway = connect();
  ASSERT_TRUE(test_support::write_raw(halfway->fd(), 40, "{\"type\""));
  EXPECT_TRUE(silent->ends());
  EXPECT_TRUE(halfway->ends());
  EXPECT_EQ(bridge_->profiles(), json::array());
}

TEST_F(BridgeHello, ABadFirstFrameClosesTheConnection) {
  start();
  auto extension = connect();
  // A zero-length header as the first frame is enough to close the connection.
  ASSERT_TRUE(test_support::write_raw(extension->fd(), 0, ""));
  EXPECT_TRUE(extension->ends());
}

class BridgeProfiles : public BridgeFixture {};

TEST_F(BridgeProfiles, ListsIdsInByteOrderWithTheirLabels) {
  start();
  std::vector<std::unique_ptr<test_support::ExtensionSocket>> extensions;
  // Byte order puts upper-case "Zeta" before every lower-case id, and "abc" before "abcdefgh",
  // which extends it.
  for (const char* id : {"b", "abcdefgh", "Zeta", "abc", "a_-9"}) extensions.push_back(admit(id));
  // Labels keep at most the last six bytes of the id, so "abcdefgh" shows as "cdefgh".
  EXPECT_EQ(bridge_->profiles(), json::parse(R"([
    {"id": "Zeta", "label": "Chrome profile \u00b7 Zeta"},
    {"id": "a_-9", "label": "Chrome profile \u00b7 a_-9"},
    {"id": "abc", "label": "Chrome profile \u00b7 abc"},
    {"id": "abcdefgh", "label": "Chrome profile \u00b7 cdefgh"},
    {"id": "b", "label": "Chrome profile \u00b7 b"}
  ])"));
}

TEST_F(BridgeProfiles, AProfileIsGoneWhenItsConnectionEnds) {
  start();
  auto leaving = admit("leaving");
  auto staying = admit("staying");
  leaving->close();
  // Waits for the leaving connection's clean-up before the list is read.
  ASSERT_TRUE(watch_->ended_at_least(1));
  ASSERT_EQ(bridge_->profiles().size(), 1u);
  EXPECT_EQ(bridge_->profiles()[0]["id"], "staying");
}

TEST_F(BridgeProfiles, ALaterConnectionOfAProfileReplacesTheEarlierOne) {
  start();
  auto earlier = admit("same");
  auto later = admit("same");
  // Admitting the later connection for the same id makes the bridge close the earlier one.
  EXPECT_TRUE(earlier->ends());
  // The earlier connection's clean-up has run and must have left the later one registered.
  ASSERT_TRUE(watch_->ended_at_least(1));
  ASSERT_EQ(bridge_->profiles().size(), 1u);

  // The pair request reaches the later connection, so the registration points at it.
  auto pairing = pair_async("same", "crvnt1.code");
  auto request = later->receive();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ((*request)["type"], "pair");
  ASSERT_TRUE(later->send({{"type", "result"}, {"id", (*request)["id"]}, {"ok", true}}));
  ASSERT_EQ(pairing.wait_for(test_support::WAIT), std::future_status::ready);
  EXPECT_TRUE(pairing.get().ok());
}

// The quit stops the bridge: an admitted connection with a pair call waiting on it and one that
// has not said hello yet both end, every thread of the bridge has finished when stop returns,
// and no connection is taken after it.
class BridgeStop : public BridgeFixture {};

TEST_F(BridgeStop, EndsEveryConnectionWaitsForItsThreadsAndAcceptsNoMore) {
  // Waits the stop alone can end.
  start({.hello_timeout = std::chrono::hours(1), .send_timeout = std::chrono::hours(1), .pair_wait = std::chrono::hours(1)});
  // The bridge takes connections in the order they came, so once the later one is admitted the
  // one before its hello has been taken too and has a thread (a connection still waiting to be
  // taken when stop runs would have none).
  auto before_hello = connect();
  ASSERT_TRUE(before_hello->connected());
  auto admitted = admit("Default");
  auto pairing = pair_async("Default", "crvnt1.code");
  auto request = admitted->receive();
  ASSERT_TRUE(request.has_value()) << "the pair request did not arrive";

  // stop runs on its own thread with its own reference to the bridge, so a stop that hangs shows
  // as a timeout instead of blocking the test.
  auto stopped = std::async(std::launch::async, [bridge = bridge_] { bridge->stop(); });
  ASSERT_EQ(stopped.wait_for(test_support::WAIT), std::future_status::ready) << "stop did not return";
  EXPECT_TRUE(watch_->ended_at_least(2)) << "both connections' threads ended before stop returned";
  EXPECT_TRUE(admitted->ends());
  EXPECT_TRUE(before_hello->ends());
  // The pending pair call fails once stop has ended its connection, though its wait was an hour.
  ASSERT_EQ(pairing.wait_for(test_support::WAIT), std::future_status::ready) << "the pair call still waits";
  EXPECT_FALSE(pairing.get().ok());
  // Stop also leaves no profile registered.
  EXPECT_TRUE(bridge_->profiles().empty());

  // A connection made after stop is either refused or closed without being served.
  test_support::ExtensionSocket late(socket_path());
  EXPECT_TRUE(!late.connected() || late.ends()) << "a connection after the stop was taken";
}

}  // namespace
}  // namespace corvanta::browser_bridge
