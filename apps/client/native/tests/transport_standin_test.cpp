// The helper transport and the permission check against the helper stand-in of the build.
#include <gtest/gtest.h>
#include <signal.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <fstream>

#include "computer_companion/companion.hpp"
#include "computer_companion/helper_folder.hpp"
#include "computer_companion/transport.hpp"
#include "support/companion_support.hpp"

namespace {

namespace cc = corvanta::computer_companion;
namespace transport = cc::transport;
namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

// Drives a real Helper against the helper executable found in the folder named by the test helper
// folder variable. The test chooses its behaviour through a JSON control file, whose path is given
// in CU_STANDIN_CONTROL.
class StandIn : public ::testing::Test {
 protected:
  StandIn() {
    // bin_ stays empty when the variable is unset; SetUp then fails the test instead of running
    // it.
    if (const char* folder = std::getenv(cc::test_helper_folder_variable)) bin_ = folder;
    fs::create_directories(folder_.path() / "cache");
    ::setenv("CU_STANDIN_CONTROL", control_file().c_str(), 1);
    helper_ = std::make_unique<transport::Helper>(folder_.path() / "cache", transport::HelperOptions{bin_, {}});
  }
  // Stops the helper on the fixture's own context, so its process is killed and reaped before the
  // temp folder goes. The variable is then cleared for later tests.
  ~StandIn() override {
    if (helper_) companion_test::run(io_, helper_->stop());
    ::unsetenv("CU_STANDIN_CONTROL");
  }
  void SetUp() override {
    if (bin_.empty() || !fs::exists(bin_ / transport::helper_executable_name)) GTEST_FAIL() << "no helper stand-in in CORVANTA_TEST_HELPER_DIR";
  }

  fs::path control_file() const { return folder_.path() / "control.json"; }
  // Each call truncates the file, so the newest settings replace the earlier ones entirely.
  void control(const json& settings) { std::ofstream(control_file()) << settings.dump(); }

  // Each wrapper runs one coroutine on io_ until it completes; request gives the exchange 5 s.
  transport::HelperResult<json> ensure() { return companion_test::run(io_, helper_->ensure()); }
  transport::HelperResult<json> request(std::string cmd, json args = json::object()) {
    return companion_test::run(io_, helper_->request(std::move(cmd), std::move(args), 5s));
  }
  std::optional<int> child() { return companion_test::run(io_, helper_->child_id()); }

  boost::asio::io_context io_;
  companion_test::TempDir folder_;
  fs::path bin_;
  std::unique_ptr<transport::Helper> helper_;
};

// The first request starts the process. A later ensure reports the same pid in its diagnostics and
// in child(), so no second process was started.
TEST_F(StandIn, RequestStartsTheHelperOnceAndReachesIt) {
  auto apps = request("listApps");
  ASSERT_TRUE(apps) << apps.error().display();
  EXPECT_TRUE(apps.value()["apps"].is_array());
  auto pid = child();
  ASSERT_TRUE(pid);
  auto diagnostics = ensure();
  ASSERT_TRUE(diagnostics) << diagnostics.error().display();
  EXPECT_EQ(diagnostics.value()["protocolVersion"], 6);
  EXPECT_EQ(diagnostics.value()["pid"], *pid);
  EXPECT_EQ(child(), pid);
}

// Error mode fails the listed commands with the given code and message, which the transport shows
// as code: message.
TEST_F(StandIn, ErrorAnswersKeepTheHelpersCode) {
  control({{"mode", "error"}, {"commands", {"look"}}, {"errorCode", "ax_timeout"}, {"errorMessage", "Too slow."}});
  auto answer = request("look", {{"pid", 4102}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().display(), "ax_timeout: Too slow.");
}

// Exit mode makes the helper quit on listApps, so that request fails. The control is reset before
// the next ensure so that the replacement answers normally. exited() confirms the first pid is
// gone before the respawn.
TEST_F(StandIn, AHelperThatExitedIsReplacedAtTheNextEnsure) {
  ASSERT_TRUE(ensure());
  auto first = child();
  ASSERT_TRUE(first);
  control({{"mode", "exit"}, {"commands", {"listApps"}}});
  EXPECT_FALSE(request("listApps"));
  control(json::object());
  ASSERT_TRUE(companion_test::exited(*first));
  auto again = ensure();
  ASSERT_TRUE(again) << again.error().display();
  auto second = child();
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_EQ(again.value()["pid"], *second);
}

// The exited helper's pid was reaped by the check; after a respawn that fails the slot must not
// still claim it, or the next stop would kill whichever process has been given that number since.
TEST_F(StandIn, AReapedHelperIsForgottenWhenItsReplacementCannotStart) {
  // A private copy of the executable, so its execute bits can be removed without touching the
  // build's folder.
  fs::path folder = folder_.path() / "bundle";
  fs::create_directories(folder);
  fs::path copy = folder / transport::helper_executable_name;
  fs::copy_file(bin_ / transport::helper_executable_name, copy);
  helper_ = std::make_unique<transport::Helper>(folder_.path() / "cache", transport::HelperOptions{folder, {}});
  ASSERT_TRUE(ensure());
  auto first = child();
  ASSERT_TRUE(first);
  // Killed outside the transport; the next ensure's check reaps it before trying to start another.
  ASSERT_EQ(::kill(*first, SIGKILL), 0);
  ASSERT_TRUE(companion_test::exited(*first));
  // With only read and write left, starting the copy fails, which is the failed respawn this test
  // needs.
  fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);

  auto again = ensure();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().display().rfind("computer_executor_unavailable: could not start the computer-use helper: ", 0), 0u)
      << again.error().display();
  // The slot must be empty, so a later stop cannot signal a pid that now belongs to another
  // process.
  EXPECT_EQ(child(), std::nullopt);
}

// Both ensure calls are spawned on one context before either finishes. The loop polls every
// millisecond until both have answered, and both must report the single child's pid.
TEST_F(StandIn, TwoConcurrentEnsureCallsStartOneProcess) {
  std::vector<transport::HelperResult<json>> answers;
  auto both = [&]() -> boost::asio::awaitable<void> {
    auto executor = co_await boost::asio::this_coro::executor;
    auto one = [&]() -> boost::asio::awaitable<void> { answers.push_back(co_await helper_->ensure()); };
    for (int i = 0; i < 2; ++i) boost::asio::co_spawn(executor, one(), boost::asio::detached);
    while (answers.size() < 2) {
      boost::asio::steady_timer tick(executor, 1ms);
      co_await tick.async_wait(boost::asio::use_awaitable);
    }
  };
  companion_test::run(io_, both());
  ASSERT_TRUE(answers[0]) << answers[0].error().display();
  ASSERT_TRUE(answers[1]) << answers[1].error().display();
  EXPECT_EQ(answers[0].value()["pid"], answers[1].value()["pid"]);
  EXPECT_EQ(answers[0].value()["pid"], *child());
}

// The control reports accessibility as missing. The status refresh must read that from the
// helper's check along with its protocol and architecture versions, and emit exactly one event
// equal to the status it returns.
TEST_F(StandIn, PermissionRefreshReadsTheHelpersCheck) {
  control({{"accessibility", "missing"}});
  cc::CompanionSettings settings;
  std::vector<json> events;
  settings.emit = [&](std::string_view, const json& payload) { events.push_back(payload); };
  settings.data_dir = folder_.path() / "data";
  settings.cache_dir = folder_.path() / "companion-cache";
  settings.cursor = std::make_shared<companion_test::RecordingPointer>();
  settings.keychain = std::make_shared<companion_test::FakeKeychain>();
  settings.helper = {bin_, {}};
  fs::create_directories(settings.cache_dir);
  auto companion = cc::Companion::create(std::move(settings));
  auto status = companion_test::run(io_, cc::computer_native_status(companion, true));
  // Shut down before any assertion, so the companion's helper is stopped even when an assertion
  // below returns early.
  companion_test::run(io_, companion.shutdown());
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status.value()["permissions"], (json{{"accessibility", false}, {"screenRecording", true}}));
  EXPECT_EQ(status.value()["helperProtocolVersion"], 6);
  EXPECT_EQ(status.value()["helperArchitectureVersion"], 3);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], status.value());
}

}  // namespace
