/*
 * Tests the fixed application context and the start-up decisions taken from argv and the
 * environment: the policy text, the single main window, host launches, automation, and automation
 * save answers. The startup tests change environment variables shared by the whole process, so
 * each one unsets them before it returns.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "context/configuration.hpp"
#include "startup.hpp"

namespace {

// The length and both ends are pinned, so an edit that changes the policy's length or either end
// fails here.
TEST(Context, PolicyIsTheFixedTextOf289Characters) {
  EXPECT_EQ(corvanta::context::content_security_policy.size(), 289u);
  EXPECT_TRUE(corvanta::context::content_security_policy.starts_with("default-src 'self'; script-src 'self'; "));
  EXPECT_TRUE(corvanta::context::content_security_policy.ends_with("base-uri 'self'; form-action 'none'"));
}

TEST(Context, MainWindowIsTheOnlyConfiguredWindow) {
  framework::Context context = corvanta::context::build_context(framework::embedded_assets());
  ASSERT_EQ(context.windows.size(), 1u);
  const auto& main = context.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.title, "Corvanta");
  EXPECT_EQ(main.width, 1280);
  EXPECT_EQ(main.height, 860);
  EXPECT_EQ(main.min_width, 360);
  EXPECT_EQ(main.min_height, 560);
  EXPECT_TRUE(main.resizable && main.decorations && main.visible && main.focused && !main.transparent);
  EXPECT_EQ(context.identifier, "io.corvanta.client");
  // 4096 bytes of RGBA is 1024 pixels at four bytes each.
  EXPECT_EQ(context.default_icon.rgba.size(), 4096u);
  EXPECT_EQ(context.plugin_config["deep-link"]["desktop"]["schemes"], framework::json::array({"corvanta"}));
}

TEST(Startup, OnlyAnExtensionOriginAsFirstArgumentLeavesTheGui) {
  struct Case {
    std::vector<std::string> args;
    bool host;
  } cases[] = {
      {{"corvanta"}, false},
      {{"corvanta", "--flag"}, false},
      {{"corvanta", "corvanta://auth/callback?code=1"}, false},
      {{"corvanta", "chrome-extension://"}, true},
      {{"corvanta", "chrome-extension://kcbnhafolgmejpdiabkhnlecgfomjpdb/"}, true},
      {{"corvanta", "chrome-extension://other/"}, true},
      {{"corvanta", "--x", "chrome-extension://other/"}, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::vector<char*> argv;
    for (auto& arg : c.args) argv.push_back(arg.data());
    EXPECT_EQ(corvanta::startup::is_host_launch(int(argv.size()), argv.data()), c.host);
  }
}

// The development build's own rule; a release build has no automation at all (its package test
// tries to drive the installed client).
TEST(Startup, AutomationTakesTheSwitchAndTheVariableTogether) {
  // Automation needs the exact switch "--automation" somewhere after argv[0] and the variable
  // equal to "1". "--automation=1", "0", "yes" and an unset variable all refuse it.
  struct Case {
    std::vector<std::string> args;
    const char* variable;
    bool automation;
  } cases[] = {
      {{"corvanta", "--automation"}, "1", true},
      {{"corvanta", "corvanta://auth/callback", "--automation"}, "1", true},
      {{"corvanta", "--automation"}, nullptr, false},
      {{"corvanta", "--automation"}, "0", false},
      {{"corvanta", "--automation"}, "yes", false},
      {{"corvanta", "--automation=1"}, "1", false},
      {{"corvanta"}, "1", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.args.back() + " with " + (c.variable ? c.variable : "(unset)"));
    // The third argument 1 overwrites the value the previous case left.
    if (c.variable)
      setenv("CORVANTA_ALLOW_AUTOMATION", c.variable, 1);
    else
      unsetenv("CORVANTA_ALLOW_AUTOMATION");
    std::vector<char*> argv;
    for (auto& arg : c.args) argv.push_back(arg.data());
    EXPECT_EQ(corvanta::startup::automation_requested(int(argv.size()), argv.data()), c.automation);
  }
  unsetenv("CORVANTA_ALLOW_AUTOMATION");
}

// A save answer exists only when automation is true and the save folder variable is set. The
// proposed name is cut to its last component, and "..", or no name at all, falls back to
// "download".
TEST(Startup, SaveDialogsAnswerTheAutomationFolderOnlyUnderAutomation) {
  // Starting unset keeps a value left in the environment from leaking into the first check.
  unsetenv("CORVANTA_AUTOMATION_SAVE_DIR");
  EXPECT_FALSE(corvanta::startup::automation_dialog_answers(true).save);
  setenv("CORVANTA_AUTOMATION_SAVE_DIR", "/tmp/received", 1);
  EXPECT_FALSE(corvanta::startup::automation_dialog_answers(false).save);
  auto save = corvanta::startup::automation_dialog_answers(true).save;
  ASSERT_TRUE(save);
  struct Case {
    std::optional<std::string> proposed;
    std::string chosen;
  } cases[] = {
      {"export.bin", "/tmp/received/export.bin"},
      {"/elsewhere/../notes.md", "/tmp/received/notes.md"},
      {"..", "/tmp/received/download"},
      {std::nullopt, "/tmp/received/download"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.proposed.value_or("(none)"));
    // The expected path is wrapped twice to match the nested optional that save returns.
    EXPECT_EQ(save(c.proposed), std::optional<std::optional<std::string>>(c.chosen));
  }
  unsetenv("CORVANTA_AUTOMATION_SAVE_DIR");
}

}  // namespace
