// The helper where nothing of the screen can be reached: a pure Wayland session (no X display),
// and no accessibility bus.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "support/desktop_session.hpp"

namespace helper_test {
namespace {

TEST(NoDisplay, WaylandWithoutXWaylandReportsNoCaptureAndFailsClearly) {
  Helper helper({{"WAYLAND_DISPLAY", "wayland-test"}, {"XDG_SESSION_TYPE", "wayland"}},
                {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS"});
  ASSERT_TRUE(helper.ready());
  json permissions = helper.result("checkPermissions");
  EXPECT_EQ(permissions["screenRecording"], false);
  EXPECT_EQ(permissions["screenRecordingCapturable"], false);
  EXPECT_EQ(permissions["displayServer"], "wayland");
  EXPECT_EQ(helper.result("diagnostics")["protocolVersion"], 6);
  for (const char* cmd : {"listWindows", "look", "act", "getMousePosition"}) {
    json answer = helper.ask(cmd, {{"windowId", 1}});
    EXPECT_EQ(answer["error"]["code"], "display_unavailable") << cmd << ": " << answer.dump();
  }
  json text = helper.ask("atspiReadText", {{"ref", "e1"}});
  EXPECT_EQ(text["ok"], false);
}

// A session bus that takes connections and never speaks, as a stopped dbus-daemon does: the
// connections wait in the socket's backlog.
class SilentSessionBus : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder_template[] = "/tmp/cu-silent-XXXXXX";
    folder_ = ::mkdtemp(folder_template);
    std::string path = (folder_ / "bus").string();
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = socket_address(path);
    ASSERT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd_, 64), 0);
    address_ = "unix:path=" + path;
  }
  void TearDown() override {
    ::close(fd_);
    std::filesystem::remove_all(folder_);
  }
  std::filesystem::path folder_;
  int fd_ = -1;
  std::string address_;
};

TEST_F(SilentSessionBus, DiagnosticsNeverWaitOnTheAccessibilityBus) {
  Helper helper({{"DBUS_SESSION_BUS_ADDRESS", address_}}, {"DISPLAY", "AT_SPI_BUS_ADDRESS"});
  ASSERT_TRUE(helper.ready());
  // The client gives its probe a second before it takes the helper for gone; this allows twice.
  json diagnostics = helper.ask("diagnostics", json::object(), 2s);
  ASSERT_EQ(diagnostics["ok"], true) << "diagnostics waited on the bus: " << diagnostics.dump();
  EXPECT_EQ(diagnostics["result"]["protocolVersion"], 6);
  EXPECT_EQ(diagnostics["result"]["accessibility"], false);

  // The full check asks the bus, gives up on it and says so; then the probe still answers at once.
  json permissions = helper.ask("checkPermissions", json::object(), 20s);
  ASSERT_EQ(permissions["ok"], true) << "the check hung on the bus: " << permissions.dump();
  EXPECT_EQ(permissions["result"]["accessibility"], false);
  EXPECT_EQ(permissions["result"]["details"]["accessibilityBus"], false);
  json again = helper.ask("diagnostics", json::object(), 2s);
  ASSERT_EQ(again["ok"], true) << again.dump();
  EXPECT_EQ(again["result"]["accessibility"], false);

  // Commands that read the tree fail with the reason instead of hanging.
  json text = helper.ask("atspiReadText", {{"ref", "e1"}}, 20s);
  EXPECT_EQ(text["ok"], false) << text.dump();
}

TEST(NoDisplay, MalformedRequestsAreAnsweredAndTheHelperKeepsServing) {
  Helper helper({}, {"DISPLAY"});
  ASSERT_TRUE(helper.ready());
  json answer = helper.ask("", json::array());  // an object is always sent: check the empty command
  EXPECT_EQ(answer["error"]["code"], "unknown_command");
  EXPECT_EQ(helper.result("diagnostics")["protocolVersion"], 6);
}

TEST(NoDisplay, OneRequestLineAndOneAnswerLinePerConnectionOnAPrivateSocket) {
  Helper helper({}, {"DISPLAY"});
  ASSERT_TRUE(helper.ready());
  struct stat info {};
  ASSERT_EQ(::lstat(helper.socket_path().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  // A second line on the same connection is never read: the answer to the first ends it.
  std::string answer = converse(helper.socket_path(), "{\"id\":\"first\",\"cmd\":\"diagnostics\"}\n"
                                                      "{\"id\":\"second\",\"cmd\":\"diagnostics\"}\n");
  ASSERT_FALSE(answer.empty());
  EXPECT_EQ(answer.find('\n'), answer.size() - 1) << answer;
  json line = json::parse(answer, nullptr, false);
  EXPECT_EQ(line["id"], "first");
  EXPECT_EQ(line["ok"], true);

  // A helper already serving the socket keeps it; the newcomer ends with 1.
  Process second({Helper::executable(), "serve", "--socket", helper.socket_path()}, {}, {"DISPLAY"});
  EXPECT_EQ(second.wait(10s), 1);
  EXPECT_EQ(helper.result("diagnostics")["protocolVersion"], 6);
}

TEST(NoDisplay, AStaleSocketIsReplacedAndOtherFilesAreLeftAlone) {
  char folder_template[] = "/tmp/cu-helper-XXXXXX";
  std::filesystem::path folder = ::mkdtemp(folder_template);
  // A socket file that no process serves any more, as a helper that was killed leaves it.
  std::string stale = (folder / "stale.sock").string();
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = socket_address(stale);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  Process serving({Helper::executable(), "serve", "--socket", stale}, {}, {"DISPLAY"});
  EXPECT_TRUE(until([&]() -> std::optional<json> {
    std::string answer = converse(stale, "{\"id\":\"x\",\"cmd\":\"diagnostics\"}\n");
    return answer.empty() ? std::nullopt : std::optional<json>(true);
  }, 10s));

  std::string plain = (folder / "plain").string();
  std::ofstream(plain) << "kept";
  Process refused({Helper::executable(), "serve", "--socket", plain}, {}, {"DISPLAY"});
  EXPECT_EQ(refused.wait(10s), 1);
  std::ifstream kept(plain);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
  serving.terminate();
  std::filesystem::remove_all(folder);
}

TEST(NoDisplay, AnyOtherCommandLineEndsWithTwo) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"serve"}, {"serve", "--socket"}, {"--socket", "/tmp/x", "serve"}, {"serve", "--socket", "/tmp/x", "more"}}) {
    std::vector<std::string> argv{Helper::executable()};
    argv.insert(argv.end(), args.begin(), args.end());
    Process wrong(argv);
    EXPECT_EQ(wrong.wait(10s), 2) << args.size() << " arguments";
  }
}

}  // namespace
}  // namespace helper_test
