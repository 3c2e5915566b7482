// Terminals recognised by their installed desktop entries, in a private XDG_DATA_HOME and
// XDG_DATA_DIRS set up before anything in the process asks GLib for them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "computer_launch.hpp"
#include "support/relay_fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace launch = corvanta::computer_launch;
using companion_test::PeerReply;
using json = nlohmann::json;
using namespace std::chrono_literals;

void write_entry(const fs::path& file, const std::string& fields) {
  fs::create_directories(file.parent_path());
  // Exec is present so each file forms a complete application entry; the caller's fields are
  // appended after it.
  std::ofstream(file) << "[Desktop Entry]\nType=Application\nExec=true\n" << fields;
}

struct PrivateApplications {
  // Shell, Console and Nested list TerminalEmulator, Top sets Terminal=true, while Editor and Near
  // have neither, since Near's categories only resemble it.
  PrivateApplications() {
    const fs::path user = folder.path() / "user", system = folder.path() / "system";
    write_entry(user / "applications/org.example.Shell.desktop", "Name=Shell\nCategories=System;TerminalEmulator;\n");
    write_entry(system / "applications/org.example.Console.desktop", "Name=Console\nCategories=TerminalEmulator\n");
    write_entry(user / "applications/kde/org.example.Nested.desktop", "Name=Nested\nCategories=Qt;TerminalEmulator;\n");
    write_entry(user / "applications/org.example.Top.desktop", "Name=Top\nTerminal=true\nCategories=System;Monitor;\n");
    write_entry(user / "applications/org.example.Editor.desktop", "Name=Editor\nCategories=Utility;TextEditor;\n");
    write_entry(user / "applications/org.example.Near.desktop", "Name=Near\nCategories=TerminalEmulators;X-TerminalEmulator;\n");
    ::setenv("XDG_DATA_HOME", user.c_str(), 1);
    ::setenv("XDG_DATA_DIRS", system.c_str(), 1);
  }
  companion_test::TempDir folder;
};
// A namespace-scope object, so the entries and environment are in place before any test runs.
const PrivateApplications applications;

TEST(InstalledTerminals, AreBlockedByTheirDesktopIdInAnyCase) {
  struct Case {
    std::string name;
    bool blocked;
  };
  // Matching ignores case, surrounding blanks and a .desktop suffix, a subfolder turns into a
  // "kde-" prefix, and partial or extended names are not blocked.
  const Case cases[] = {
      {"org.example.Shell", true},
      {" ORG.EXAMPLE.SHELL.desktop ", true},
      {"org.example.Console", true},       // from XDG_DATA_DIRS
      {"kde-org.example.Nested", true},    // a subfolder becomes a prefix of the id
      {"org.example.Top", true},           // runs in a terminal
      {"org.example.Editor", false},
      {"org.example.Near", false},
      {"org.example.Shel", false},
      {"org.example.Shell2", false},
      {"example.Shell", false},
      {"org.example.Nested", false},
      {"Shell", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(launch::app_is_blocked(c.name), c.blocked);
  }
}

class InstalledTerminalCommands : public relay_test::RelayFixture {
 protected:
  InstalledTerminalCommands() { settings_.timings.permission_reuse = 0s; }

  void serve_helper() {
    // pid 42 is the blocked Shell and pid 43 the unblocked Editor; the scripted helper answers any
    // other command with done.
    json apps = json::array({{{"pid", 42}, {"appName", "Shell"}, {"bundleId", "org.example.Shell"}},
                             {{"pid", 43}, {"appName", "Editor"}, {"bundleId", "org.example.Editor"}}});
    peer_.emplace(companion().inner->helper.socket_path(), [apps](const json& request) {
      std::string cmd = request.value("cmd", "");
      if (cmd == "diagnostics") return PeerReply::ok({{"protocolVersion", 6}});
      if (cmd == "checkPermissions") return PeerReply::ok({{"accessibility", true}, {"screenRecording", true}});
      if (cmd == "listApps") return PeerReply::ok({{"apps", apps}});
      return PeerReply::ok({{"done", cmd}});
    });
  }

  json command(const std::string& action, const json& params) {
    return json::parse(run(companion().run_command({{"id", "c"}, {"action", action}, {"params", params}})));
  }

  // A count of zero shows that a blocked command never reached the helper.
  int requests_of(const std::string& cmd) {
    int count = 0;
    for (const auto& request : peer_->requests()) count += request.value("cmd", "") == cmd;
    return count;
  }

  std::optional<companion_test::ScriptedPeer> peer_;
};

TEST_F(InstalledTerminalCommands, AreNeitherLaunchedNorAutomated) {
  // The script touches "launched" beside itself, so that file shows whether a launch actually ran.
  companion_test::write_script(folder_.path() / "launcher", "touch \"$(dirname \"$0\")/launched\"");
  settings_.launcher = {folder_.path() / "launcher", {}, 10s};
  serve_helper();

  EXPECT_EQ(command("computer.launchApp", {{"bundleId", "org.example.Shell"}})["error"],
            "computer_app_blocked: Corvanta never automates org.example.Shell.");
  EXPECT_FALSE(fs::exists(folder_.path() / "launched"));

  for (std::string cmd : {"act", "look", "atspiReadText"}) {
    SCOPED_TRACE(cmd);
    // The error names the application from listApps and shows its id in lower case.
    EXPECT_EQ(command("computer.helper", {{"cmd", cmd}, {"args", {{"pid", 42}}}})["error"],
              "computer_app_blocked: Corvanta never automates Shell (org.example.shell). Ask the user to do this step "
              "themselves.");
    EXPECT_EQ(requests_of(cmd), 0);
  }

  // The application beside it is neither.
  EXPECT_EQ(command("computer.helper", {{"cmd", "act"}, {"args", {{"pid", 43}}}})["ok"], true);
  EXPECT_EQ(command("computer.launchApp", {{"bundleId", "org.example.Editor"}})["ok"], true);
  // Only the Editor launch could have created this file, since the blocked launch was checked
  // earlier.
  EXPECT_TRUE(fs::exists(folder_.path() / "launched"));
}

}  // namespace
