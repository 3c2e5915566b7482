// The application shell in a real application: the setup hook, the managed state and the
// dispatch of the native commands, called as the page calls them.
#include <framework/trust.hpp>
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "computer_companion/keychain.hpp"
#include "context/configuration.hpp"
#include "lib.hpp"
#include "support/test_relay.hpp"

namespace {

using framework::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// `ok` tells whether the responder reported success. `value` is then the result, or else the error
// text.
struct Answer {
  bool ok = false;
  json value;
};

// Runs a real application with the shell's hooks; `on_ready` starts the test's work once the
// setup hook has run, and the test ends the application.
int run_app(const char* identifier, const std::function<void(const framework::AppHandle&)>& on_ready) {
  // The identifier is replaced so each test has its own data folder. The window list is emptied,
  // so commands are called directly rather than from a page.
  framework::Context context = corvanta::context::build_context(framework::embedded_assets());
  context.identifier = identifier;
  context.windows.clear();
  framework::Builder builder;
  builder.setup(corvanta::setup_app).invoke_handler(corvanta::dispatch_command);
  // A writable one-element argv with its null terminator, passed with argc 1.
  char name[] = "shell_test";
  char* argv[] = {name, nullptr};
  auto app = builder.build(std::move(context), 1, argv);
  EXPECT_TRUE(app) << (app ? "" : app.error());
  // A failed build returns -1, which the caller's check of the exit code then reports.
  if (!app) return -1;
  // Blocks until the application exits. Exit goes to the shell's own handler, and Ready starts the
  // test's work after the setup hook has run.
  return app.value()->run([&](const framework::AppHandle& handle, framework::RunEvent event) {
    if (event == framework::RunEvent::Exit) return corvanta::on_run_event(handle, event);
    if (event == framework::RunEvent::Ready) on_ready(handle);
  });
}

// Hands each call to the command channel's entry, as a page would; collects the answers in
// order of the calls.
std::vector<Answer> call_all(const std::vector<std::pair<std::string, json>>& calls, const char* identifier) {
  // Shared so the responders, which capture it by value, keep it alive. Each slot stays empty
  // until its call is answered.
  auto answers = std::make_shared<std::vector<std::optional<Answer>>>(calls.size());
  int code = run_app(identifier, [&](const framework::AppHandle& handle) {
    for (size_t i = 0; i < calls.size(); ++i) {
      framework::InvokeRequest request;
      request.command = calls[i].first;
      request.args = calls[i].second;
      request.window_label = "main";
      request.local = true;
      // The answer may come on any thread. It is moved to the main thread, so only that thread
      // writes the vector. After each answer every slot is checked, and the application exits only
      // when none is empty: with 14 calls it exits after the 14th answer, in whatever order they
      // come.
      framework::Responder responder([answers, i, handle](bool ok, json value) {
        handle.run_on_main_thread([answers, i, ok, value, handle] {
          (*answers)[i] = Answer{ok, value};
          for (const auto& answer : *answers)
            if (!answer) return;
          handle.exit(0);
        });
      });
      // All calls are handed in one after another from the Ready callback, before any answer is
      // awaited.
      handle.handle_invoke(framework::Invoke{std::move(request), std::move(responder)});
    }
  });
  EXPECT_EQ(code, 0);
  std::vector<Answer> out;
  // A slot never answered becomes a failure reading "no answer", so the result always has one
  // entry per call.
  for (const auto& answer : *answers) out.push_back(answer.value_or(Answer{false, "no answer"}));
  return out;
}

fs::path launcher_log() { return fs::path(std::getenv("HOME")) / "chrome-launches.log"; }

void install_substitute_chrome() {
  fs::path script = fs::path(std::getenv("HOME")) / "fake-chrome";
  // Each run of the script appends one line "launched", so the log's line count is the number of
  // launches. owner_all makes the script executable.
  std::ofstream(script) << "#!/bin/sh\necho launched >> '" << launcher_log().string() << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  setenv("CORVANTA_CHROME_LAUNCHER", script.c_str(), 1);
}

size_t launches() {
  // A log that does not exist yet gives 0, since the stream reads nothing.
  std::ifstream in(launcher_log());
  size_t lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

TEST(Shell, NativeCommandsAnswerAsDeclared) {
  install_substitute_chrome();
  // Covers wrong letter case, a trailing space, missing keys, null or mistyped values and
  // malformed codes.
  auto answers = call_all(
      {
          {"browser_native_profiles", {{"launch", false}}},
          {"browser_native_profiles", {{"launch", true}}},
          {"browser_native_profiles", json::object()},
          {"Browser_native_profiles", {{"launch", false}}},
          {"computer_native_status ", json::object()},
          {"computer_native_status", json::object()},
          {"computer_native_status", {{"refreshPermissions", nullptr}}},
          {"computer_native_status", {{"refreshPermissions", "yes"}}},
          {"browser_native_pair", {{"profileId", "Default"}, {"pairingCode", "short"}}},
          {"computer_native_pair", json::object()},
          {"computer_native_pair", {{"pairingCode", 7}}},
          {"computer_native_pair", {{"pairingCode", "nope"}}},
          {"computer_native_disconnect", json::object()},
          {"Computer_native_disconnect", json::object()},
      },
      "io.corvanta.client.shelltest");
  ASSERT_EQ(answers.size(), 14u);
  EXPECT_TRUE(answers[0].ok);
  EXPECT_EQ(answers[0].value, json::array());
  EXPECT_TRUE(answers[1].ok);
  EXPECT_EQ(answers[1].value, json::array());
  // An empty object lacks `launch` and is refused with a message naming it.
  EXPECT_FALSE(answers[2].ok);
  EXPECT_NE(answers[2].value.get<std::string>().find("launch"), std::string::npos);
  EXPECT_EQ(answers[3].value, "Command Browser_native_profiles not found");
  EXPECT_EQ(answers[4].value, "Command computer_native_status  not found");
  // Case 5 omits `refreshPermissions` and case 6 sets it to null; both are accepted, while the
  // string in case 7 is refused.
  for (int i : {5, 6}) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(answers[i].ok) << answers[i].value;
    EXPECT_EQ(answers[i].value["state"], "disconnected");
    EXPECT_EQ(answers[i].value["error"], nullptr);
    EXPECT_EQ(answers[i].value["platform"], "linux");
  }
  EXPECT_FALSE(answers[7].ok);
  EXPECT_FALSE(answers[8].ok);
  EXPECT_EQ(answers[8].value, "Invalid browser authorization.");
  // A missing or mistyped pairing code is refused naming the key, before the body runs.
  for (int i : {9, 10}) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(answers[i].ok);
    EXPECT_NE(answers[i].value.get<std::string>().find("pairingCode"), std::string::npos) << answers[i].value;
  }
  // A string that is not a crvntc1 code gets the pasting hint.
  EXPECT_EQ(answers[11].value, "Paste the full crvntc1 pairing code from Corvanta.");
  EXPECT_TRUE(answers[12].ok) << answers[12].value;
  EXPECT_EQ(answers[12].value, nullptr);
  EXPECT_EQ(answers[13].value, "Command Computer_native_disconnect not found");
  // Only the call with launch true and no connected profile starts Chrome, once.
  for (int i = 0; i < 100 && launches() < 1; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(launches(), 1u);
}

TEST(Shell, WithoutAHomeFolderTheBrowserCommandsRejectWithTheStartupText) {
  std::string home = std::getenv("HOME");
  unsetenv("HOME");
  auto answers = call_all(
      {
          {"browser_native_profiles", {{"launch", true}}},
          {"browser_native_pair", {{"profileId", "Default"}, {"pairingCode", "crvnt1.code"}}},
          {"computer_native_status", {{"refreshPermissions", false}}},
      },
      "io.corvanta.client.shelltest2");
  // HOME is restored before any ASSERT, so an early return cannot leave it unset for later tests.
  setenv("HOME", home.c_str(), 1);
  ASSERT_EQ(answers.size(), 3u);
  for (int i : {0, 1}) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(answers[i].ok);
    EXPECT_EQ(answers[i].value, corvanta::bridge_startup_error);
  }
  // The computer status answers even without a home folder.
  EXPECT_TRUE(answers[2].ok) << answers[2].value;
}

TEST(Shell, AStoredConnectionResumesItsRelaySessionAtSetup) {
  namespace cc = corvanta::computer_companion;
  const char* identifier = "io.corvanta.client.shelltest3";
  relay_test::TestServer relay(relay_test::TestServer::Tls::On);
  const char* data_home = std::getenv("XDG_DATA_HOME");
  // The data folder is XDG_DATA_HOME, or HOME/.local/share, with the identifier appended. The
  // connection is stored there before the application starts.
  fs::path data_dir = (data_home ? fs::path(data_home) : fs::path(std::getenv("HOME")) / ".local/share") / identifier;
  cc::CompanionSettings settings;
  settings.data_dir = data_dir;
  settings.cache_dir = data_dir;
  settings.keychain = cc::system_keychain();
  cc::Connection connection{"conn-shell",   "secret-shell", "profile-shell",
                            relay.websocket_origin() + "/sessions/profile-shell/computer/companion",
                            "https://127.0.0.1:1", "install-shell"};
  // Stored before run_app, so the setup hook finds it with nothing asked of the application.
  auto stored = cc::Companion::create(settings).store_connection(connection);
  ASSERT_TRUE(stored) << stored.error();

  // The roots are parsed before the relay's clock starts: under the address sanitizer's full
  // unwinding, which the window tests use, the parse alone can take a minute.
  ASSERT_NE(framework::trusted_roots_store(), nullptr);

  // Nothing is asked of the application: the relay sees the stored connection's hello.
  std::optional<std::string> hello;
  std::thread relay_side;
  int code = run_app(identifier, [&](const framework::AppHandle& handle) {
    // Runs off the main thread so the application can keep serving events. It waits for the first
    // peer, keeps its first text and then exits the application whether or not a peer came.
    relay_side = std::thread([&relay, &hello, handle] {
      if (auto peer = relay.next_peer()) hello = peer->next_text();
      handle.exit(0);
    });
  });
  // Joined before `hello` is read, since the thread writes it through a reference.
  if (relay_side.joinable()) relay_side.join();
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(hello) << "no relay session started";
  json message = json::parse(*hello);
  EXPECT_EQ(message["type"], "hello");
  EXPECT_EQ(message["connectionId"], "conn-shell");
  EXPECT_EQ(message["credential"], "secret-shell");
  // Exactly one upgrade, to the stored connection's path.
  EXPECT_EQ(relay.upgrade_targets(), std::vector<std::string>{"/sessions/profile-shell/computer/companion"});
}

}  // namespace
