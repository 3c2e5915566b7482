/*
 * Tests how command_for turns a parsed URL into the argument list to run. The FRAMEWORK_OPENER
 * variable replaces xdg-open as the default program, and a named browser maps to its own program.
 * System Settings links are refused with a fixed message.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "plugins/opener/launcher.hpp"

using framework::opener::command_for;
using framework::parse_url;

TEST(Opener, TheDefaultProgramIsASetting) {
  const std::string url = "https://example.com/a?b#c";
  auto parts = parse_url(url);
  ASSERT_TRUE(parts);
  // The variable is process-wide, so it is cleared before and after to keep other tests on the
  // default.
  unsetenv("FRAMEWORK_OPENER");
  EXPECT_EQ(command_for(*parts, url, std::nullopt).value(), (std::vector<std::string>{"xdg-open", url}));
  setenv("FRAMEWORK_OPENER", "/tmp/recording-opener", 1);
  EXPECT_EQ(command_for(*parts, url, std::nullopt).value(), (std::vector<std::string>{"/tmp/recording-opener", url}));
  // A named program wins over FRAMEWORK_OPENER.
  EXPECT_EQ(command_for(*parts, url, "Google Chrome").value(), (std::vector<std::string>{"google-chrome", url}));
  unsetenv("FRAMEWORK_OPENER");
}

TEST(Opener, SystemSettingsLinksAreRefusedOutsideMacos) {
  const std::string url = "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";
  auto parts = parse_url(url);
  ASSERT_TRUE(parts);
  auto command = command_for(*parts, url, std::nullopt);
  ASSERT_FALSE(command.ok());
  EXPECT_EQ(command.error(), "System Settings links can only be opened on macOS.");
}
