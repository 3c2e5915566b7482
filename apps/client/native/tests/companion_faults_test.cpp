// Faults from outside the companion: the helper killed while it works or silent while probed,
// and the disk refusing a write of the stored connection. Each ends in the state the transport
// and the storage promise, with nothing lost and no descriptor left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <fstream>

#include "computer_companion/helper_folder.hpp"
#include "computer_companion/storage.hpp"
#include "computer_companion/transport.hpp"
#include "support/companion_support.hpp"
#include "support/test_files.hpp"

namespace {

namespace cc = corvanta::computer_companion;
namespace transport = cc::transport;
namespace fs = std::filesystem;
namespace asio = boost::asio;
using json = nlohmann::json;
using namespace std::chrono_literals;

// Waits on the test's loop, at most `limit`, until `ready` holds.
asio::awaitable<bool> until(std::function<bool()> ready, std::chrono::steady_clock::duration limit = 20s) {
  // Polls every 2ms on a new timer, so other coroutines on the same loop, such as a spawned
  // request, keep running between checks. It returns false once the deadline passes, so the
  // caller's EXPECT reports a timeout instead of the test hanging.
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) co_return false;
    asio::steady_timer tick(co_await asio::this_coro::executor, 2ms);
    co_await tick.async_wait(asio::use_awaitable);
  }
  co_return true;
}

// Each test gets its own temporary folder, loop and Helper. The environment variables are set
// before the Helper is built, and the destructor stops the helper on the same loop before clearing
// them.
class HelperFaults : public ::testing::Test {
 protected:
  HelperFaults() {
    // Without the variable, bin_ stays empty and SetUp fails the test; the constructor does not
    // throw.
    if (const char* folder = std::getenv(cc::test_helper_folder_variable)) bin_ = folder;
    fs::create_directories(folder_.path() / "cache");
    ::setenv("CU_STANDIN_CONTROL", control_file().c_str(), 1);
    ::setenv("CU_STANDIN_LOG", log_file().c_str(), 1);
    // Short waits keep the failing rounds of the silent-helper test quick: 200ms probe, 600ms
    // readiness and 20ms between retries.
    transport::HelperTimings timings{.probe = 200ms, .readiness = 600ms, .retry = 20ms};
    helper_ = std::make_unique<transport::Helper>(folder_.path() / "cache", transport::HelperOptions{bin_, timings});
  }
  ~HelperFaults() override {
    companion_test::run(io_, helper_->stop());
    ::unsetenv("CU_STANDIN_CONTROL");
    ::unsetenv("CU_STANDIN_LOG");
  }
  void SetUp() override {
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs against a
    // missing executable.
    if (bin_.empty() || !fs::exists(bin_ / transport::helper_executable_name)) GTEST_FAIL() << "no helper stand-in in CORVANTA_TEST_HELPER_DIR";
  }

  // Starts the helper; on a slow machine its first answer may take more than one readiness
  // wait, and each further ensure keeps the process it started and waits again.
  std::optional<int> start_helper() {
    // 50 attempts at up to 600ms of readiness each bound the wait at roughly 30s. The result is
    // child() rather than ensure's result, so callers can compare process ids.
    for (int attempt = 0; attempt < 50; ++attempt)
      if (companion_test::run(io_, helper_->ensure())) return child();
    return std::nullopt;
  }
  fs::path control_file() const { return folder_.path() / "control.json"; }
  fs::path log_file() const { return folder_.path() / "requests.log"; }
  // Rewrites the whole file each time. The tests write an empty object to bring the helper back to
  // normal answers.
  void control(const json& settings) { std::ofstream(control_file()) << settings.dump(); }
  std::optional<int> child() { return companion_test::run(io_, helper_->child_id()); }

  asio::io_context io_;
  companion_test::TempDir folder_;
  fs::path bin_;
  std::unique_ptr<transport::Helper> helper_;
};

TEST_F(HelperFaults, AHelperKilledDuringARequestFailsItAndIsReplacedByTheNext) {
  auto first = start_helper();
  ASSERT_TRUE(first);
  // From here on, look requests stall for 600000ms, far past the 60s request limit, so only the
  // kill below can end this request.
  control({{"mode", "slow"}, {"commands", {"look"}}, {"delayMs", 600000}});

  std::optional<transport::HelperResult<json>> answer;
  // Named locals, not temporaries, inside the coroutines (see framework/runtime.hpp).
  auto look = [&]() -> asio::awaitable<void> {
    json args{{"pid", 4102}};
    answer.emplace(co_await helper_->raw("look", std::move(args), 60s));
  };
  auto scenario = [&]() -> asio::awaitable<void> {
    auto executor = co_await asio::this_coro::executor;
    // Detached, so this coroutine can watch the log and kill the helper while the request is still
    // pending; both run on io_.
    asio::co_spawn(executor, look(), asio::detached);
    // Waiting for "look" in the log keeps the kill from landing before the helper has the request.
    std::function<bool()> arrived = [&] { return test_support::file_contents(log_file()).find("\"look\"") != std::string::npos; };
    EXPECT_TRUE(co_await until(std::move(arrived))) << "the request never reached the helper";
    ::kill(*first, SIGKILL);
    std::function<bool()> answered = [&] { return answer.has_value(); };
    EXPECT_TRUE(co_await until(std::move(answered)));
  };
  companion_test::run(io_, scenario());
  ASSERT_TRUE(answer.has_value());
  ASSERT_FALSE(*answer);
  EXPECT_EQ(answer->error().code, "computer_executor_unavailable");
  EXPECT_EQ(child(), first) << "a dead helper stays in the slot until the next ensure";

  control(json::object());
  // With the control file cleared the new process answers. A different id shows that ensure
  // replaced the dead process rather than reusing it.
  auto second = start_helper();
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
}

TEST_F(HelperFaults, AHelperSilentWhileProbedFailsEnsureKeepsItsProcessAndLeaksNothing) {
  auto running = start_helper();
  ASSERT_TRUE(running);
  // Counted after the helper is up, so the baseline already includes whatever the running helper
  // holds open.
  std::size_t before = test_support::open_descriptors();

  control({{"mode", "silent"}, {"commands", {"diagnostics"}}});
  // Three rounds show that repeated failing probes neither replace the process nor add open
  // descriptors.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto probe = companion_test::run(io_, helper_->ensure());
    ASSERT_FALSE(probe);
    EXPECT_EQ(probe.error().display(), "computer_executor_unavailable: The computer-use helper did not start.");
    EXPECT_EQ(child(), running) << "a running but silent helper is never replaced";
    auto request = companion_test::run(io_, helper_->request("listApps", json::object(), 5s));
    EXPECT_FALSE(request) << "a request waits for a probe that answers";
  }
  EXPECT_EQ(test_support::open_descriptors(), before);

  control(json::object());
  EXPECT_EQ(start_helper(), running) << "the same process answers again";
}

// A file size limit makes the kernel refuse writes past it, as a full disk does.
class FullDisk {
 public:
  // SIGXFSZ is ignored first because the kernel sends it to a process that writes past
  // RLIMIT_FSIZE, and its default action ends the process. While it is ignored, the write fails
  // with EFBIG instead. Only the soft limit is lowered.
  explicit FullDisk(rlim_t bytes) {
    previous_signal_ = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limited = previous_;
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  // The limit is restored before the signal disposition, so no write can raise SIGXFSZ while its
  // default action is back in force.
  ~FullDisk() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    ::signal(SIGXFSZ, previous_signal_);
  }

 private:
  rlimit previous_{};
  sighandler_t previous_signal_;
};

// Connections built here differ only in id and credential, so a connection read back can be
// compared with the one written.
cc::Connection connection(std::string id, std::string credential) {
  return cc::Connection{std::move(id), std::move(credential), "profile-1",
                        "wss://127.0.0.1:8788/sessions/profile-1/computer/companion", "https://127.0.0.1:8788",
                        "0123456789abcdef0123456789abcdef"};
}

TEST(DiskFaults, AFailedWriteLeavesTheEarlierFileIntactAndNoPartialCopy) {
  companion_test::TempDir folder;
  fs::path file = folder.path() / "data" / "computer.json";
  // The first write runs without a limit, so a small file exists before the failing write.
  ASSERT_TRUE(cc::write_private(file, json{{"kept", true}}));
  std::string earlier = test_support::file_contents(file);
  // 4096 bytes of filler is far past the 64-byte limit set below, so this write cannot fit.
  json larger{{"filler", std::string(4096, 'x')}};
  framework::Status written = framework::success();
  {
    // Scoped, so the limit is lifted before any assertion reads files or googletest writes output.
    FullDisk full(64);
    written = cc::write_private(file, larger);
  }
  ASSERT_FALSE(written);
  // The error text is the system message for EFBIG, so the failed write's errno reaches the Status
  // unchanged.
  EXPECT_EQ(written.error(), std::generic_category().message(EFBIG));
  EXPECT_EQ(test_support::file_contents(file), earlier);
  // Listing the data folder catches any temporary or partial copy left beside the file; only
  // computer.json may remain.
  std::vector<fs::path> names;
  for (const auto& entry : fs::directory_iterator(file.parent_path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<fs::path>{"computer.json"});
  EXPECT_TRUE(cc::write_private(file, larger)) << "the next write with room succeeds";
}

TEST(DiskFaults, AConnectionThatCannotBeWrittenKeepsTheEarlierOneAndDropsItsCredential) {
  companion_test::TempDir folder;
  companion_test::FakeKeychain keychain;
  ASSERT_TRUE(cc::store_connection(folder.path(), keychain, connection("conn-1", "secret-1")));
  std::string earlier = test_support::file_contents(cc::connection_file(folder.path()));
  framework::Status stored = framework::success();
  {
    FullDisk full(64);
    // The keychain assertion below shows that secret-2 is not kept once the file write fails.
    stored = cc::store_connection(folder.path(), keychain, connection("conn-2", "secret-2"));
  }
  ASSERT_FALSE(stored);
  EXPECT_EQ(test_support::file_contents(cc::connection_file(folder.path())), earlier);
  // Reading back through stored_connection checks that file and keychain together still describe
  // conn-1.
  EXPECT_EQ(cc::stored_connection(folder.path(), keychain), connection("conn-1", "secret-1"));
  EXPECT_EQ(keychain.items, (std::map<std::string, std::string>{{"conn-1", "secret-1"}}))
      << "no credential is left without a file naming it";
}

}  // namespace
