// The application shell in a real application: the setup hook, the managed state and the
// dispatch of the native commands, called as the page calls them.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "context/configuration.hpp"
#include "lib.hpp"

namespace {

using framework::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Answer {
  bool ok = false;
  json value;
};

// Runs a real application with the shell's hooks and hands each call to the command channel's
// entry, as a page would; collects the answers in order of the calls.
std::vector<Answer> call_all(const std::vector<std::pair<std::string, json>>& calls, const char* identifier) {
  framework::Context context = corvanta::context::build_context(framework::embedded_assets());
  context.identifier = identifier;
  context.windows.clear();
  framework::Builder builder;
  builder.setup(corvanta::setup_app).invoke_handler(corvanta::dispatch_command);
  char name[] = "shell_test";
  char* argv[] = {name, nullptr};
  auto app = builder.build(std::move(context), 1, argv);
  EXPECT_TRUE(app) << (app ? "" : app.error());
  if (!app) return {};
  auto answers = std::make_shared<std::vector<std::optional<Answer>>>(calls.size());
  int code = app.value()->run([&](const framework::AppHandle& handle, framework::RunEvent event) {
    if (event == framework::RunEvent::Exit) return corvanta::on_run_event(handle, event);
    if (event != framework::RunEvent::Ready) return;
    for (size_t i = 0; i < calls.size(); ++i) {
      framework::InvokeRequest request;
      request.command = calls[i].first;
      request.args = calls[i].second;
      request.window_label = "main";
      request.local = true;
      framework::Responder responder([answers, i, handle](bool ok, json value) {
        handle.run_on_main_thread([answers, i, ok, value, handle] {
          (*answers)[i] = Answer{ok, value};
          for (const auto& answer : *answers)
            if (!answer) return;
          handle.exit(0);
        });
      });
      handle.handle_invoke(framework::Invoke{std::move(request), std::move(responder)});
    }
  });
  EXPECT_EQ(code, 0);
  std::vector<Answer> out;
  for (const auto& answer : *answers) out.push_back(answer.value_or(Answer{false, "no answer"}));
  return out;
}

fs::path launcher_log() { return fs::path(std::getenv("HOME")) / "chrome-launches.log"; }

void install_substitute_chrome() {
  fs::path script = fs::path(std::getenv("HOME")) / "fake-chrome";
  std::ofstream(script) << "#!/bin/sh\necho launched >> '" << launcher_log().string() << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  setenv("CORVANTA_CHROME_LAUNCHER", script.c_str(), 1);
}

size_t launches() {
  std::ifstream in(launcher_log());
  size_t lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

TEST(Shell, NativeCommandsAnswerAsDeclared) {
  install_substitute_chrome();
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
      },
      "io.corvanta.client.shelltest");
  ASSERT_EQ(answers.size(), 9u);
  EXPECT_TRUE(answers[0].ok);
  EXPECT_EQ(answers[0].value, json::array());
  EXPECT_TRUE(answers[1].ok);
  EXPECT_EQ(answers[1].value, json::array());
  EXPECT_FALSE(answers[2].ok);
  EXPECT_NE(answers[2].value.get<std::string>().find("launch"), std::string::npos);
  EXPECT_EQ(answers[3].value, "Command Browser_native_profiles not found");
  EXPECT_EQ(answers[4].value, "Command computer_native_status  not found");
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
  setenv("HOME", home.c_str(), 1);
  ASSERT_EQ(answers.size(), 3u);
  for (int i : {0, 1}) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(answers[i].ok);
    EXPECT_EQ(answers[i].value, corvanta::bridge_startup_error);
  }
  EXPECT_TRUE(answers[2].ok) << answers[2].value;
}

}  // namespace
