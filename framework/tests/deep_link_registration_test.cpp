/*
 * Tests scheme-handler registration on a desktop system. It covers how exec_line quotes a program
 * path for a desktop entry's Exec line, how updated_mimeapps edits a mimeapps list, and what
 * register_schemes writes into the data and config folders. The Installed fixture builds a
 * temporary tree with an executable, a link to it on PATH and two system data folders. It checks
 * that an entry already installed there for this executable makes register_schemes leave the user
 * folders alone.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "plugins/deep_link/registration.hpp"

using framework::deep_link::exec_line;
using framework::deep_link::register_schemes;
using framework::deep_link::Registration;
using framework::deep_link::updated_mimeapps;

namespace {

std::string read(const std::filesystem::path& path) {
  // A missing file reads as an empty string, which the tests use to check that nothing was
  // written.
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(DeepLinkRegistration, ExecQuotesOnlyWhatTheDesktopEntryRulesRequire) {
  // Plain paths stay unquoted. A space, double quote, dollar sign, backslash or percent sign
  // forces quotes. Inside them, a double quote, dollar sign or backslash takes a backslash, and
  // every backslash is then doubled again, so one backslash in the path ends up as four. A percent
  // sign becomes two.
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
  // The old default for this scheme is replaced in place; other sections and other schemes stay
  // untouched.
  const std::string updated = updated_mimeapps(existing, "io.example.app.desktop", {"corvanta"});
  EXPECT_EQ(updated,
            "[Added Associations]\ntext/plain=editor.desktop;\n\n[Default Applications]\n"
            "x-scheme-handler/corvanta=io.example.app.desktop\nx-scheme-handler/https=browser.desktop\n");
  // An empty list gains a Default Applications section, and running again on the function's own
  // output changes nothing.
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
  // The Exec line carries %u so the handler receives the URL being opened.
  EXPECT_NE(entry.find("\nExec=/opt/example/example %u\n"), std::string::npos);
  EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/corvanta;\n"), std::string::npos);
  EXPECT_EQ(read(root / "config/mimeapps.list"), "[Default Applications]\nx-scheme-handler/corvanta=io.example.app.desktop\n");
  std::filesystem::remove_all(root);
}

namespace {

void write(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  // Creates the parent folders first, so a test can write anywhere under the tree.
  std::ofstream(path) << text;
}

// A temporary tree with an installed executable, a link to it on PATH, and one system folder.
struct Installed {
  std::filesystem::path root = std::filesystem::temp_directory_path() / ("deep-link-system-" + std::to_string(::getpid()));
  std::filesystem::path executable = root / "lib/example/example";
  // PATH is saved here and restored in the destructor, since the constructor points it at the
  // tree's bin folder alone.
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";

  Installed() {
    std::filesystem::remove_all(root);
    write(executable, "#!/bin/sh\n");
    std::filesystem::permissions(executable, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(root / "bin");
    // The link lets the cases name the executable through another path or by bare name on PATH.
    std::filesystem::create_symlink(executable, root / "bin/example");
    ::setenv("PATH", (root / "bin").c_str(), 1);
  }
  ~Installed() {
    ::setenv("PATH", old_path.c_str(), 1);
    std::filesystem::remove_all(root);
  }
  Registration registration() const {
    // The two system folders are listed usr-local-share first, then usr-share; the hidden case
    // relies on that order.
    return {root / "data", root / "config", "io.example.app.desktop", "Example", executable, {"corvanta"},
            {root / "usr-local-share", root / "usr-share"}};
  }
};

const char* const package_entry =
    "[Desktop Entry]\nType=Application\nName=Example\nExec=example %u\nMimeType=text/plain;x-scheme-handler/corvanta;\n";

}  // namespace

TEST(DeepLinkRegistration, AnInstalledEntryForThisExecutableLeavesTheUserFoldersAlone) {
  // Each case places a system entry under this desktop file name; declared says whether it should
  // count as an entry for this executable and scheme.
  const struct {
    const char* name;
    const char* first;   // the entry in the first system folder, if any
    const char* second;  // the entry in the second one
    bool declared;
  } cases[] = {
      {"by name on PATH", nullptr, package_entry, true},
      {"by a path through a link", nullptr, "[Desktop Entry]\nExec=\"ROOT/bin/example\" %u\nMimeType=x-scheme-handler/corvanta\n", true},
      {"for another program", nullptr, "[Desktop Entry]\nExec=other %u\nMimeType=x-scheme-handler/corvanta;\n", false},
      {"without the scheme", nullptr, "[Desktop Entry]\nExec=example %u\nMimeType=x-scheme-handler/corvantax;\n", false},
      {"in another group only", nullptr, "[Desktop Action x]\nExec=example %u\nMimeType=x-scheme-handler/corvanta;\n", false},
      {"hidden by an earlier folder's entry", "[Desktop Entry]\nExec=other %u\nMimeType=x-scheme-handler/corvanta;\n", package_entry, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installed tree;
    auto registration = tree.registration();
    auto fill = [&](const char* text) {
      std::string entry(text);
      // ROOT in an entry is replaced with the tree's real root, which is known only at run time.
      if (auto at = entry.find("ROOT"); at != std::string::npos) entry.replace(at, 4, tree.root.string());
      return entry;
    };
    if (c.first) write(tree.root / "usr-local-share/applications/io.example.app.desktop", fill(c.first));
    write(tree.root / "usr-share/applications/io.example.app.desktop", fill(c.second));
    // What a run from a build tree wrote earlier.
    ASSERT_TRUE(register_schemes({tree.root / "data", tree.root / "config", "io.example.app.desktop", "Example",
                                  "/home/dev/tree/build/bin/example", {"corvanta"}}).ok());
    // The list from that earlier run is removed, so wrote_list shows only what the second run
    // does.
    std::filesystem::remove(tree.root / "config/mimeapps.list");

    ASSERT_TRUE(register_schemes(registration).ok());
    const std::string entry = read(tree.root / "data/applications/io.example.app.desktop");
    const bool wrote_list = std::filesystem::exists(tree.root / "config/mimeapps.list");
    // When the system entry covers this executable, the user entry from the earlier run ends up
    // empty or removed and no list is written. Otherwise the user entry is rewritten for the
    // installed executable and the list is written.
    if (c.declared) {
      EXPECT_EQ(entry, "");
      EXPECT_FALSE(wrote_list);
    } else {
      EXPECT_NE(entry.find("\nExec=" + tree.executable.string() + " %u\n"), std::string::npos);
      EXPECT_TRUE(wrote_list);
    }
  }
}

TEST(DeepLinkRegistration, AnEntryTheUserWroteStaysBesideAnInstalledOne) {
  Installed tree;
  write(tree.root / "usr-share/applications/io.example.app.desktop", package_entry);
  // The user's own entry, with its own name and arguments, must survive byte for byte.
  const std::string own = "[Desktop Entry]\nType=Application\nName=My Example\nExec=example --profile work %u\n";
  write(tree.root / "data/applications/io.example.app.desktop", own);
  ASSERT_TRUE(register_schemes(tree.registration()).ok());
  EXPECT_EQ(read(tree.root / "data/applications/io.example.app.desktop"), own);
}
