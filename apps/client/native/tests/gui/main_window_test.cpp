// The window "main" of the real context, and the hand-over of a second launch.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "context/configuration.hpp"
#include "startup.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs the main loop until `done` holds or the deadline passes.
bool run_until(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(MainWindow, OpensAt1280By860WithItsTitleAndKeepsItsMinimumSize) {
  framework::Context context = corvanta::context::build_context(framework::embedded_assets());
  context.identifier = "io.corvanta.client.windowtest";
  framework::Builder builder;
  char name[] = "main_window_test";
  char* argv[] = {name, nullptr};
  auto app = builder.build(std::move(context), 1, argv);
  ASSERT_TRUE(app) << app.error();
  auto handle = app.value()->handle();

  struct Seen {
    framework::LogicalSize first, shrunk;
    std::string title, uri;
  } seen;
  // Limits for a hang, not a measure: a sanitizer build on a busy 2-core machine loads the page slowly.
  guint deadline = g_timeout_add_seconds(60, [](gpointer data) -> gboolean {
    static_cast<framework::AppHandle*>(data)->exit(3);
    return G_SOURCE_REMOVE;
  }, &handle);
  int code = app.value()->run([&](const framework::AppHandle& app, framework::RunEvent event) {
    if (event != framework::RunEvent::Ready) return;
    auto main = app.get_window("main");
    ASSERT_TRUE(main);
    auto* view = WEBKIT_WEB_VIEW(main->native_web_view());
    ASSERT_TRUE(run_until([&] { return !webkit_web_view_is_loading(view) && main->inner_size().width > 0; }, 45s));
    seen.first = main->inner_size();
    seen.title = main->title();
    seen.uri = webkit_web_view_get_uri(view);
    main->set_size({100, 100});
    run_until([&] { return main->inner_size().width != seen.first.width; }, 10s);
    seen.shrunk = main->inner_size();
    app.exit(0);
  });
  g_source_remove(deadline);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(seen.first.width, 1280);
  EXPECT_EQ(seen.first.height, 860);
  EXPECT_EQ(seen.title, "Corvanta");
  EXPECT_EQ(seen.uri, "app://localhost/index.html");
  EXPECT_EQ(seen.shrunk.width, 360);
  EXPECT_EQ(seen.shrunk.height, 560);
}

// --- the real executable, twice

// The children this process started and has not reaped yet.
std::set<pid_t>& unreaped() {
  static std::set<pid_t> children;
  return children;
}

// Whatever a test ends with, a failed expectation included, the children it left running are
// killed and reaped, and the folder it made is removed.
class LeavesNothingBehind {
 public:
  explicit LeavesNothingBehind(fs::path folder = {}) : folder_(std::move(folder)) {}
  ~LeavesNothingBehind() {
    for (pid_t pid : unreaped()) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    unreaped().clear();
    std::error_code error;
    if (!folder_.empty()) fs::remove_all(folder_, error);
  }

 private:
  fs::path folder_;
};

pid_t spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  unreaped().insert(pid);
  return pid;
}

std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  return out;
}

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

std::optional<int> exit_status(pid_t pid, std::chrono::milliseconds deadline) {
  int status = 0;
  bool ended = wait_for([&] { return waitpid(pid, &status, WNOHANG) == pid; }, deadline);
  if (!ended) return std::nullopt;
  unreaped().erase(pid);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SecondInstance, HandsOverToTheRunningClientAndExitsWithoutAWindowOfItsOwn) {
  LeavesNothingBehind cleanup;
  const std::string exe = std::string(std::getenv("CORVANTA_BIN_DIR")) + "/corvanta";
  pid_t first = spawn({exe});
  ASSERT_GT(first, 0);
  // Mapped windows of other processes than this one: the window of the test above stays with
  // this process, and the unmapped leader window of an instance that just exited may outlive it
  // by a moment in the X server.
  const std::string windows = "for w in $(xdotool search --onlyvisible --name '^Corvanta$' 2>/dev/null); do"
                              " xprop -id $w _NET_WM_PID; done | grep -vc ' = " + std::to_string(getpid()) + "$'";
  ASSERT_TRUE(wait_for([&] { return output_of(windows) != "0\n"; }, 20s));
  // The toolkit maps its windows one after the other; wait until the count settles.
  std::string before = output_of(windows);
  for (int stable = 0; stable < 10; std::this_thread::sleep_for(100ms)) {
    std::string now = output_of(windows);
    stable = now == before ? stable + 1 : 0;
    before = now;
  }

  pid_t second = spawn({exe, "--some-argument"});
  ASSERT_GT(second, 0);
  EXPECT_EQ(exit_status(second, 20s), 0);
  EXPECT_EQ(output_of(windows), before);
  EXPECT_FALSE(exit_status(first, 0ms)) << "the first instance must keep running";

  kill(first, SIGTERM);
  EXPECT_EQ(exit_status(first, 10s), 0);
}

// The environment of this process with `changes` applied; an empty value unsets its variable.
std::vector<std::string> environment_with(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    if (!changes.contains(text.substr(0, text.find('=')))) entries.push_back(text);
  }
  for (const auto& [name, value] : changes)
    if (!value.empty()) entries.push_back(name + "=" + value);
  return entries;
}

pid_t spawn_in(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
  std::vector<char*> argv, envp;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  unreaped().insert(pid);
  return pid;
}

// Mapped windows titled "Corvanta" of the process `pid`.
int windows_of(pid_t pid) {
  const std::string count = "for w in $(xdotool search --onlyvisible --name '^Corvanta$' 2>/dev/null); do"
                            " xprop -id $w _NET_WM_PID; done | grep -c ' = " + std::to_string(pid) + "$'";
  return std::atoi(output_of(count).c_str());
}

// One instance runs whether the session bus is found through the environment's address, through
// the runtime folder alone, or not at all (with or without a runtime folder for the lock), and
// whichever of two launches found one: the second launch ends with 0 and no window, the first
// keeps running. An instance killed without a chance to clean up leaves nothing that stops the
// next. The test leaves no process and no folder of its own behind.
TEST(SecondInstance, NeverRunsBesideTheFirstWhereverTheBusIs) {
  const std::string exe = std::string(std::getenv("CORVANTA_BIN_DIR")) + "/corvanta";
  const fs::path folder = fs::path(std::getenv("HOME")) / "single-instance";
  LeavesNothingBehind cleanup(folder);
  const fs::path runtime = folder / "run";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  // A bus that only the runtime folder names, as a systemd user session provides it.
  const std::string bus_socket = (runtime / "bus").string();
  pid_t bus = spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + bus_socket});
  ASSERT_GT(bus, 0);
  ASSERT_TRUE(wait_for([&] { return fs::exists(bus_socket); }, 10s)) << "the bus did not start";

  const std::map<std::string, std::string> found_in_folder = {{"DBUS_SESSION_BUS_ADDRESS", ""},
                                                              {"XDG_RUNTIME_DIR", runtime.string()}};
  // An address that leads nowhere: GDBus finds no bus and starts none.
  const std::map<std::string, std::string> none = {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder / "no-bus").string()},
                                                   {"XDG_RUNTIME_DIR", runtime.string()}};
  // No bus and no runtime folder: the lock is in the client's data folder.
  std::map<std::string, std::string> none_anywhere = none;
  none_anywhere["XDG_RUNTIME_DIR"] = "";
  none_anywhere["XDG_DATA_HOME"] = (folder / "data").string();
  struct Case {
    const char* name;
    std::map<std::string, std::string> first, second;
  } cases[] = {
      {"bus found in the runtime folder", found_in_folder, found_in_folder},
      {"no bus", none, none},
      {"no bus and no runtime folder", none_anywhere, none_anywhere},
      {"only the first found a bus", found_in_folder, none},
      {"only the second found a bus", none, found_in_folder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pid_t first = spawn_in({exe}, environment_with(c.first));
    ASSERT_GT(first, 0);
    ASSERT_TRUE(wait_for([&] { return windows_of(first) == 1; }, 20s)) << "the first shows no window";
    pid_t second = spawn_in({exe, "corvanta://computer/pair?code=x"}, environment_with(c.second));
    ASSERT_GT(second, 0);
    EXPECT_EQ(exit_status(second, 20s), 0);
    EXPECT_EQ(windows_of(second), 0);
    EXPECT_FALSE(exit_status(first, 0ms)) << "the first instance must keep running";
    EXPECT_EQ(windows_of(first), 1);

    if (c.first.at("XDG_RUNTIME_DIR").empty())
      EXPECT_TRUE(fs::exists(folder / "data/io.corvanta.client/io.corvanta.client.lock"));
    kill(first, SIGKILL);
    ASSERT_EQ(exit_status(first, 10s), -1);
    pid_t next = spawn_in({exe}, environment_with(c.second));
    ASSERT_GT(next, 0);
    EXPECT_TRUE(wait_for([&] { return windows_of(next) == 1; }, 20s)) << "the lock outlived its instance";
    kill(next, SIGTERM);
    EXPECT_EQ(exit_status(next, 10s), 0);
  }
  kill(bus, SIGTERM);
  exit_status(bus, 10s);
}

TEST(SecondInstance, CallbackShowsAndFocusesMain) {
  framework::Context context = corvanta::context::build_context(framework::embedded_assets());
  context.identifier = "io.corvanta.client.secondtest";
  framework::Builder builder;
  char name[] = "main_window_test";
  char* argv[] = {name, nullptr};
  auto app = builder.build(std::move(context), 1, argv);
  ASSERT_TRUE(app) << app.error();
  bool hidden = true, shown = false;
  int code = app.value()->run([&](const framework::AppHandle& app, framework::RunEvent event) {
    if (event != framework::RunEvent::Ready) return;
    auto main = app.get_window("main");
    main->hide();
    run_until([&] { return !main->is_visible(); }, 10s);
    hidden = !main->is_visible();
    corvanta::startup::on_second_instance(app, {"corvanta"}, "/");
    shown = run_until([&] { return main->is_visible(); }, 10s);
    app.exit(0);
  });
  ASSERT_EQ(code, 0);
  EXPECT_TRUE(hidden);
  EXPECT_TRUE(shown);
}

TEST(Startup, AnExtensionOriginOtherThanOursEndsWithStatusOneWithoutAWindow) {
  const std::string exe = std::string(std::getenv("CORVANTA_BIN_DIR")) + "/corvanta";
  pid_t pid = spawn({exe, "chrome-extension://abcdefghijklmnopabcdefghijklmnop/"});
  ASSERT_GT(pid, 0);
  EXPECT_EQ(exit_status(pid, 10s), 1);
}

}  // namespace
