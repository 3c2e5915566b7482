// A relayed launch through the platform's real launcher, /usr/bin/gtk-launch, which wants a display.
#include <gtest/gtest.h>
#include <signal.h>

#include <boost/asio/io_context.hpp>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "computer_launch.hpp"
#include "support/companion_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace launch = corvanta::computer_launch;
using namespace std::chrono_literals;

std::uintmax_t size_of(const fs::path& file) {
  std::error_code ec;
  auto size = fs::file_size(file, ec);
  return ec ? 0 : size;
}

// Running, and not a zombie that nobody reaped.
bool running(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text(std::istreambuf_iterator<char>(stat), {});
  auto end = text.rfind(')');
  return end != std::string::npos && end + 2 < text.size() && text[end + 2] != 'Z' && text[end + 2] != 'X';
}

// Polls until `done` holds or the deadline passes; there is nothing of the other process to wait on.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds deadline = 10s) {
  auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// A desktop id with a dot and one without (as listApps names gtk3-widget-factory).
class DesktopLaunch : public ::testing::TestWithParam<std::string> {};

TEST_P(DesktopLaunch, TheApplicationOutlivesTheLauncherAndKeepsWriting) {
  const std::string id = GetParam();
  auto launcher = launch::platform_launcher();
  ASSERT_TRUE(fs::exists(launcher.program)) << launcher.program << " is missing (Debian package libgtk-3-bin)";
  const char* data_home = std::getenv("XDG_DATA_HOME");
  ASSERT_TRUE(data_home && *data_home) << "run under cmake/gui-env.sh";

  // The application writes a line to its standard output every few milliseconds and adds a byte
  // to `writes` for every line written.
  companion_test::TempDir folder;
  const fs::path writes = folder.path() / "writes", pid_file = folder.path() / "pid";
  companion_test::write_script(folder.path() / "writer",
                               "echo $$ > \"" + pid_file.string() + ".tmp\"; mv \"" + pid_file.string() + ".tmp\" \"" +
                                   pid_file.string() + "\"\nwhile echo line; do printf x >> \"" + writes.string() +
                                   "\"; sleep 0.005; done");
  const fs::path entry = fs::path(data_home) / "applications" / (id + ".desktop");
  fs::create_directories(entry.parent_path());
  std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Writer\nExec=" << (folder.path() / "writer").string()
                       << "\n";

  boost::asio::io_context io;
  auto outcome = companion_test::run(io, launch::launch({{"bundleId", id}}, launcher));
  fs::remove(entry);
  ASSERT_TRUE(outcome) << outcome.error();
  ASSERT_TRUE(eventually([&] { return fs::exists(pid_file); })) << "the application never started";
  const int pid = std::stoi([&] {
    std::ifstream file(pid_file);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }());

  // By now the launcher has exited and its end of every stream is closed.
  const auto before = size_of(writes);
  bool kept_writing = eventually([&] { return size_of(writes) >= before + 50; });
  bool alive = running(pid);
  ::kill(pid, SIGKILL);
  EXPECT_TRUE(kept_writing) << "writes stopped at " << size_of(writes);
  EXPECT_TRUE(alive) << "the application ended";
}

INSTANTIATE_TEST_SUITE_P(Ids, DesktopLaunch, ::testing::Values("org.example.Writer", "corvanta-test-writer"));

TEST(DesktopLaunchIds, AnIdLikeAnOptionIsAnApplicationTheLauncherCannotFind) {
  boost::asio::io_context io;
  auto outcome = companion_test::run(io, launch::launch({{"bundleId", "--version"}}, launch::platform_launcher()));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "computer_launch_failed: LaunchServices could not open --version. Check that it is installed.");
}

}  // namespace
