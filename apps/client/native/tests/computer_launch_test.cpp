/*
 * Tests the computer-launch rules and the launch itself. The name tests call the folding, blocking
 * and id-format checks directly with tables of names and ids. The Launch fixture writes a shell
 * script into a temporary folder, wraps it in a Launcher with the leading argument "-g" and a time
 * limit, and runs launch() to completion on the fixture's io_context. Each script writes what it
 * saw into files beside itself, so a test can read back the arguments or the process ids
 * afterwards.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <boost/asio/io_context.hpp>
#include <algorithm>
#include <fstream>
#include <set>

#include "computer_launch.hpp"
#include "support/companion_support.hpp"

namespace {

namespace launch = corvanta::computer_launch;
using json = nlohmann::json;
using namespace std::chrono_literals;

// A name is trimmed of whitespace, including the Unicode spaces U+00A0 and U+3000, then
// lower-cased and matched whole. One trailing ".desktop" may follow a listed name. For example,
// "org.gnome.Terminal.desktop.desktop" is not blocked, while "com.bitwarden.desktop.desktop" is,
// because "com.bitwarden.desktop" is listed as it stands.
TEST(BlockedApplications, MatchWholeNamesAfterTrimmingAndLowerCasing) {
  struct Case {
    std::string name;
    bool blocked;
  };
  const Case cases[] = {
      {"com.apple.Terminal", true},
      {"  COM.APPLE.TERMINAL\t", true},
      {"\u00a0konsole\u3000", true},
      {"\u212aonsole", true},  // the Kelvin sign lower-cases to k
      {"io.corvanta.client", true},
      {"Corvanta", true},
      {"PowerShell.exe", true},
      {"seahorse", true},
      {"terminal", false},
      {"com.apple.terminal.helper", false},
      {"xterm2", false},
      {"konsole-", false},
      {"", false},
      {"com.apple.safari", false},
      // Linux desktop ids, in the forms a desktop reports them.
      {"org.gnome.Terminal", true},
      {"org.gnome.Terminal.desktop", true},
      {"ORG.KDE.KONSOLE.DESKTOP", true},
      {" org.keepassxc.KeePassXC.desktop\n", true},
      {"com.apple.Terminal.desktop", true},
      {"xterm.desktop", true},
      {"debian-uxterm", true},
      {"org.gnome.Settings", true},
      {"polkit-gnome-authentication-agent-1", true},
      {"io.corvanta.client.desktop", true},
      {"org.gnome", false},
      {"gnome.Terminal", false},
      {"org.gnome.Terminal2", false},
      {"org.gnome.Terminal.Preferences", false},
      {"org.gnome.Terminal.desktop.desktop", false},
      {"org.gnome.Terminal .desktop", false},
      {"org.gnome.Terminal.desk", false},
      {".desktop", false},
      {"com.bitwarden.desktop", true},          // a desktop id that ends in ".desktop" itself
      {"com.bitwarden.desktop.desktop", true},
      {"com.bitwarden", false},
      {"org.gnome.Calculator", false},
      {"org.gnome.Calculator.desktop", false},
  };
  // SCOPED_TRACE names the failing case, because a table loop would otherwise report every failure
  // at the same line.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(launch::app_is_blocked(c.name), c.blocked);
  }
  // The order of the list is part of its contract, so its first and last entries are pinned.
  EXPECT_EQ(launch::blocked_names().front(), "com.apple.terminal");
  EXPECT_EQ(launch::blocked_names().back(), "corvanta");
}

// The reported list must begin with blocked_names() in the same order, and it holds at least one
// entry after them.
TEST(BlockedApplications, TheRelayIsToldThe25NamesInOrderThenThePlatformsOwn) {
  auto reported = launch::reported_blocked_names();
  // Requiring strictly more entries both proves the extra names exist and keeps the three-iterator
  // std::equal within the bounds of reported.
  ASSERT_GT(reported.size(), launch::blocked_names().size());
  EXPECT_TRUE(std::equal(launch::blocked_names().begin(), launch::blocked_names().end(), reported.begin()));
  std::set<std::string_view> seen;
  for (auto name : reported) {
    SCOPED_TRACE(std::string(name));
    // A name stored other than folded could never match.
    EXPECT_EQ(launch::folded_name(name), name);
    EXPECT_TRUE(launch::app_is_blocked(name));
    // The set's string_view keys stay valid because `reported` outlives the loop.
    EXPECT_TRUE(seen.insert(name).second) << "listed twice";
  }
}

// bundle_id gives either the id or an error text. Keys other than bundleId and sessionKey are
// checked first: "bad id" with "extra" reports the key error, not the format error. Next comes the
// format, with at most 255 bytes, then the blocked check. The blocked error repeats the id as
// supplied, so "COM.apple.Terminal" keeps its case in the message.
TEST(LaunchParameters, BundleIdMustBeExactAndAlone) {
  const std::string invalid = "computer_launch_invalid: Supply an exact macOS bundle ID.";
  const std::string only = "computer_launch_invalid: Only bundleId is accepted.";
  // 253 letters plus the two-byte "a." prefix land exactly on the 255-byte bound, so appending "b"
  // gives the first length that is rejected.
  std::string longest;
  while (longest.size() < 253) longest += "a";
  longest = "a." + longest;  // 255 bytes
  struct Case {
    json params;
    std::string outcome;  // the id, or the error text
  };
  // These cases accept ids without a dot, such as "firefox-esr" and "-". Non-string values,
  // non-ASCII text, spaces and empty or stray dot segments are all invalid.
  // "com.apple.terminal.extra" passes because blocking matches whole names.
  const Case cases[] = {
      {{{"bundleId", "org.gnome.Calculator"}, {"sessionKey", 5}}, "org.gnome.Calculator"},
      {{{"bundleId", "a-b.C9"}}, "a-b.C9"},
      {{{"bundleId", longest}}, longest},
      {{{"bundleId", longest + "b"}}, invalid},
      {{{"bundleId", "bad id"}, {"extra", 1}}, only},
      {{{"bundleId", "org.gnome.Calculator"}, {"pid", 1}}, only},
      {json::object(), invalid},
      {{{"sessionKey", "s"}}, invalid},
      {{{"bundleId", "gtk3-widget-factory"}}, "gtk3-widget-factory"},
      {{{"bundleId", "firefox-esr"}}, "firefox-esr"},
      {{{"bundleId", "xterm"}}, "computer_app_blocked: Corvanta never automates xterm."},
      {{{"bundleId", "-"}}, "-"},
      {{{"bundleId", "gtk3 widget"}}, invalid},
      {{{"bundleId", "."}}, invalid},
      {{{"bundleId", "org..gnome"}}, invalid},
      {{{"bundleId", ".org.gnome"}}, invalid},
      {{{"bundleId", "org.gnome."}}, invalid},
      // Desktop ids may hold '_'; the blocked list has such names.
      {{{"bundleId", "org.gno_me"}}, "org.gno_me"},
      {{{"bundleId", "qterminal_drop"}}, "computer_app_blocked: Corvanta never automates qterminal_drop."},
      {{{"bundleId", "KScreenLocker_Greet.desktop"}}, "computer_app_blocked: Corvanta never automates KScreenLocker_Greet.desktop."},
      {{{"bundleId", " org.gnome"}}, invalid},
      {{{"bundleId", "org.gnomé"}}, invalid},
      {{{"bundleId", 12.5}}, invalid},
      {{{"bundleId", ""}}, invalid},
      {{{"bundleId", "COM.apple.Terminal"}}, "computer_app_blocked: Corvanta never automates COM.apple.Terminal."},
      {{{"bundleId", "io.corvanta.client"}}, "computer_app_blocked: Corvanta never automates io.corvanta.client."},
      {{{"bundleId", "com.apple.terminal.extra"}}, "com.apple.terminal.extra"},
      {json::array(), invalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params.dump());
    auto id = launch::bundle_id(c.params);
    // Whichever side the result holds is compared, so a single outcome column covers both success
    // and error.
    EXPECT_EQ(id ? id.value() : id.error(), c.outcome);
  }
}

// With true (the bundle form), an id needs at least one dot and no '_'. Both forms reject empty
// ids, leading, trailing or doubled dots, '/', spaces and more than 255 bytes. For example, "a_b"
// passes only as a desktop id, while 256 letters fail in both forms.
TEST(LaunchParameters, OnlyBundleIdsNeedADot) {
  struct Case {
    std::string id;
    bool as_bundle_id, as_desktop_id;
  };
  const Case cases[] = {
      {"org.gnome.Calculator", true, true}, {"firefox-esr", false, true}, {"gtk3-widget-factory", false, true},
      {"a", false, true},                   {"", false, false},           {".", false, false},
      {"a.", false, false},                 {"a..b", false, false},       {"a_b", false, true},
      {"org.example.my_app", false, true}, {"_", false, true},          {"a_.b", false, true},
      {"a/b", false, false},                {"a b", false, false},        {std::string(256, 'a'), false, false},
      {std::string(255, 'a'), false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(launch::well_formed(c.id, true), c.as_bundle_id);
    EXPECT_EQ(launch::well_formed(c.id, false), c.as_desktop_id);
  }
}

class Launch : public ::testing::Test {
 protected:
  // Every call writes the same "launcher" path, so only the most recently built Launcher's script
  // runs.
  launch::Launcher launcher(const std::string& body, std::chrono::steady_clock::duration limit = 10s) {
    auto program = folder_.path() / "launcher";
    companion_test::write_script(program, body);
    // "-g" always comes before the id, as the recorded arguments in the first launch test show.
    return launch::Launcher{program, {"-g"}, limit};
  }
  framework::Result<json> run(json params, launch::Launcher launcher) {
    return companion_test::run(io_, launch::launch(std::move(params), std::move(launcher)));
  }
  // A file the script never wrote fails to open and reads as an empty string, which the timeout
  // test relies on.
  std::string recorded(const std::string& name) {
    std::ifstream file(folder_.path() / name);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

  boost::asio::io_context io_;
  companion_test::TempDir folder_;
};

// The script prints each argument in brackets and then writes noise to both streams. The result
// ignores that output, keeps the id's case, and reports windowReady as false.
TEST_F(Launch, RunsTheLauncherWithTheIdAsOneArgumentAndReportsTheLaunch) {
  auto outcome = run({{"bundleId", "org.Gnome.Calculator"}, {"sessionKey", "abc"}},
                     launcher("for a in \"$@\"; do echo \"[$a]\"; done > \"$(dirname \"$0\")/args\"; echo noise; echo more >&2"));
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome.value(), (json{{"bundleId", "org.Gnome.Calculator"}, {"launched", true}, {"windowReady", false}}));
  // The brackets show that the id arrived as one argument, not split or reinterpreted by a shell.
  EXPECT_EQ(recorded("args"), "[-g]\n[org.Gnome.Calculator]\n");
}

// A non-zero exit, death by signal, and failing after a megabyte of output all map to the same
// "could not open" text.
TEST_F(Launch, ReportsEachFailureWithItsText) {
  const std::string unknown =
      "computer_launch_failed: LaunchServices could not open org.example.App. Check that it is installed.";
  struct Case {
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {"exit 3", unknown},
      {"kill -9 $$", unknown},
      {"head -c 1000000 /dev/zero; exit 1", unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto outcome = run({{"bundleId", "org.example.App"}}, launcher(c.body));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), c.error);
  }
  // A program that cannot be started at all gets a different error from one that runs and fails.
  auto missing = run({{"bundleId", "org.example.App"}}, launch::Launcher{folder_.path() / "absent", {}, 10s});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "computer_launch_failed: Could not invoke the application launcher.");
  // The unknown key is rejected before the blocked id is looked at and before anything runs, which
  // the absent "ran" file proves.
  auto blocked = run({{"bundleId", "org.gnome.Terminal"}, {"x", 1}}, launcher("touch \"$(dirname \"$0\")/ran\""));
  EXPECT_EQ(blocked.error(), "computer_launch_invalid: Only bundleId is accepted.");
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "ran"));
}

// Four megabytes go to each stream. A launcher whose pipes were not drained while it ran would
// stall on a full pipe until the limit.
TEST_F(Launch, LargeOutputNeverBlocksTheLauncher) {
  auto outcome = run({{"bundleId", "org.example.App"}}, launcher("head -c 4000000 /dev/zero; head -c 4000000 /dev/zero >&2"));
  EXPECT_TRUE(outcome) << outcome.error();
}

// The background sleep inherits stdout and stderr, so the output stays open after the launcher
// exits. Success within the limit shows the result follows the launcher's exit, not the end of its
// output.
TEST_F(Launch, AnApplicationKeepingTheOutputOpenDoesNotDelayTheResult) {
  auto outcome = run({{"bundleId", "org.example.App"}}, launcher("sleep 30 & echo $! > \"$(dirname \"$0\")/app\"; exit 0", 20s));
  EXPECT_TRUE(outcome) << outcome.error();
  ::kill(std::stoi(recorded("app")), SIGKILL);
}

// exec keeps the shell's pid for sleep, so the recorded pid names the very process that must be
// killed at the 500 ms limit.
TEST_F(Launch, ALauncherPastTheLimitIsKilledAndTheOutcomeIsUnknown) {
  auto outcome = run({{"bundleId", "org.example.App"}}, launcher("echo $$ > \"$(dirname \"$0\")/pid\"; exec sleep 30", 500ms));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "computer_launch_timeout: Launch outcome is unknown; inspect roots before retrying.");
  // On a loaded machine the launcher may be killed before it wrote its id.
  if (auto pid = recorded("pid"); !pid.empty()) EXPECT_NE(::kill(std::stoi(pid), 0), 0) << "the launcher still runs";
}

}  // namespace
