#include <gtest/gtest.h>

#include <fstream>

#include "plugins/deep_link/registration.hpp"

using framework::deep_link::exec_line;
using framework::deep_link::register_schemes;
using framework::deep_link::Registration;
using framework::deep_link::updated_mimeapps;

namespace {

std::string read(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(DeepLinkRegistration, ExecQuotesOnlyWhatTheDesktopEntryRulesRequire) {
  const std::pair<const char*, const char*> cases[] = {
      {"/opt/app/bin/app", "/opt/app/bin/app"},
      {"/opt/my app/app", "\"/opt/my app/app\""},
      {"/opt/a\"b/app", "\"/opt/a\\\\\"b/app\""},
      {"/opt/$HOME/app", "\"/opt/\\\\$HOME/app\""},
      {"/opt/a\\b/app", "\"/opt/a\\\\\\\\b/app\""},
      {"/opt/100%/app", "\"/opt/100%%/app\""},
  };
  for (const auto& [path, expected] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(exec_line(path), expected);
  }
}

TEST(DeepLinkRegistration, MimeappsKeepsOtherEntriesAndReplacesOurs) {
  const std::string existing =
      "[Added Associations]\ntext/plain=editor.desktop;\n\n[Default Applications]\n"
      "x-scheme-handler/corvanta=old.desktop\nx-scheme-handler/https=browser.desktop\n";
  const std::string updated = updated_mimeapps(existing, "io.example.app.desktop", {"corvanta"});
  EXPECT_EQ(updated,
            "[Added Associations]\ntext/plain=editor.desktop;\n\n[Default Applications]\n"
            "x-scheme-handler/corvanta=io.example.app.desktop\nx-scheme-handler/https=browser.desktop\n");
  EXPECT_EQ(updated_mimeapps("", "a.desktop", {"corvanta"}), "[Default Applications]\nx-scheme-handler/corvanta=a.desktop\n");
  EXPECT_EQ(updated_mimeapps(updated, "io.example.app.desktop", {"corvanta"}), updated);
}

TEST(DeepLinkRegistration, WritesTheEntryAndTheDefaultHandler) {
  const auto root = std::filesystem::temp_directory_path() / ("deep-link-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  Registration registration{root / "data", root / "config", "io.example.app.desktop", "Example",
                            "/opt/example/example", {"corvanta"}};
  ASSERT_TRUE(register_schemes(registration).ok());
  const std::string entry = read(root / "data/applications/io.example.app.desktop");
  EXPECT_NE(entry.find("\nExec=/opt/example/example %u\n"), std::string::npos);
  EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/corvanta;\n"), std::string::npos);
  EXPECT_EQ(read(root / "config/mimeapps.list"), "[Default Applications]\nx-scheme-handler/corvanta=io.example.app.desktop\n");
  std::filesystem::remove_all(root);
}
