/*
 * Tests the companion's state on disk: the connection file, which is paired with a credential item
 * in a secure store, the private file writer, and the install id. Each test works in a fresh
 * TempDir with a FakeKeychain. The keychain's public items map and refuse_writes flag let a test
 * set up the store and inspect it afterwards. Results are checked against that map and against the
 * exact bytes on disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>

#include "computer_companion/storage.hpp"
#include "support/companion_support.hpp"
#include "support/test_files.hpp"

namespace {

namespace cc = corvanta::computer_companion;
namespace fs = std::filesystem;
using json = nlohmann::json;

// Parent folders are created first, because the ofstream would fail to open in a missing folder.
// The stream is a temporary, so the text is flushed and closed before put returns.
void put(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// Masking with 07777 keeps only the permission bits, so the result compares directly with 0600. A
// failed stat leaves info zeroed and gives 0.
unsigned mode(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// This is exactly what a stored connection file holds. It has no credential field; the secret is
// kept in the secure store under the connectionId account. connection() below is the same data
// with "secret-1" added.
json stored_file() {
  return json{{"connectionId", "conn-1"},   {"coordinatorOrigin", "https://coordinator.example"},
              {"executorVersion", "0.5.1"}, {"installId", "0123456789abcdef0123456789abcdef"},
              {"profileId", "profile-1"},   {"protocolVersion", 2},
              {"websocketUrl", "wss://relay.example/sessions/profile-1/computer/companion"}};
}

// Only the id varies, so two stored connections differ only in which store item they use.
cc::Connection connection(std::string id = "conn-1") {
  return cc::Connection{std::move(id), "secret-1", "profile-1", "wss://relay.example/sessions/profile-1/computer/companion",
                        "https://coordinator.example", "0123456789abcdef0123456789abcdef"};
}

// file() is where the connection file lives inside the temp folder, and read() reads that file
// together with keychain_.
class StoredConnection : public ::testing::Test {
 protected:
  fs::path file() const { return cc::connection_file(folder_.path()); }
  std::optional<cc::Connection> read() { return cc::stored_connection(folder_.path(), keychain_); }

  companion_test::TempDir folder_;
  companion_test::FakeKeychain keychain_;
};

// An empty "credential" string in the file counts as absent, so the secret still comes from the
// store item.
TEST_F(StoredConnection, FileWithItsCredentialItemIsAConnection) {
  put(file(), stored_file().dump());
  keychain_.items["conn-1"] = "secret-1";
  EXPECT_EQ(read(), connection());
  json empty_credential = stored_file();
  empty_credential["credential"] = "";
  put(file(), empty_credential.dump());
  EXPECT_EQ(read(), connection()) << "an empty credential in the file defers to the secure store";
}

TEST_F(StoredConnection, InvalidFilesAreNoConnectionAndStayInPlace) {
  keychain_.items["conn-1"] = "secret-1";
  keychain_.items["conn-2"] = "secret-2";
  // The helpers build a valid stored file with one field replaced (changed) or dropped (without),
  // so each case differs from a good file in exactly one way.
  auto changed = [](std::string key, json value) {
    json file = stored_file();
    file[key] = std::move(value);
    return file.dump();
  };
  auto without = [](std::string key) {
    json file = stored_file();
    file.erase(key);
    return file.dump();
  };
  // Every case must read as no connection. The cases cover the wrong JSON type (2.0 and "2" are
  // not the integer 2), a different executorVersion, an empty required string, a missing field, a
  // root that is not an object, trailing data after the object, and an empty file.
  const std::string cases[] = {
      changed("protocolVersion", 2.0),
      changed("protocolVersion", "2"),
      changed("executorVersion", "0.5.2"),
      changed("connectionId", "conn-3"),  // only another connection's item exists
      changed("connectionId", ""),
      changed("profileId", ""),
      changed("websocketUrl", 1),
      changed("coordinatorOrigin", nullptr),
      without("installId"),
      without("connectionId"),
      "[]",
      "\"text\"",
      stored_file().dump() + " {}",
      stored_file().dump() + "x",
      "",
      "{\"connectionId\": \"\xff\"}",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    put(file(), text);
    EXPECT_FALSE(read());
    // A failed read must leave the file exactly as written: it is neither repaired, rewritten nor
    // deleted.
    EXPECT_EQ(test_support::file_contents(file()), text);
  }
}

// A missing file and a folder sitting at the file's path both give no connection rather than an
// error.
TEST_F(StoredConnection, MissingFileOrFolderIsNoConnection) {
  EXPECT_FALSE(read());
  fs::create_directories(file());
  EXPECT_FALSE(read());
}

// A credential in the file overrides the existing "older" item and is written to the store. The
// file is then rewritten to equal stored_file() exactly, so both the credential and the "extra"
// field are gone.
TEST_F(StoredConnection, CredentialInTheFileMovesToTheSecureStore) {
  json with_credential = stored_file();
  with_credential["credential"] = "from-file";
  with_credential["extra"] = true;
  put(file(), with_credential.dump());
  keychain_.items["conn-1"] = "older";

  auto found = read();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->credential, "from-file");
  EXPECT_EQ(keychain_.items.at("conn-1"), "from-file");
  EXPECT_EQ(cc::read_json(file()), stored_file());
  EXPECT_EQ(test_support::file_contents(file()).find("from-file"), std::string::npos);
}

// When the store refuses the write, the connection is still returned, and the file keeps the
// credential so the secret is not lost.
TEST_F(StoredConnection, CredentialStaysInTheFileWhenTheSecureStoreRefuses) {
  json with_credential = stored_file();
  with_credential["credential"] = "from-file";
  put(file(), with_credential.dump());
  keychain_.refuse_writes = true;
  EXPECT_TRUE(read());
  EXPECT_EQ(cc::read_json(file()), with_credential);
}

// Storing conn-2 removes conn-1's item, which is why exactly one item remains.
TEST_F(StoredConnection, StoringReplacesTheOldConnectionAndItsItem) {
  ASSERT_TRUE(cc::store_connection(folder_.path(), keychain_, connection("conn-1")));
  ASSERT_TRUE(cc::store_connection(folder_.path(), keychain_, connection("conn-2")));
  EXPECT_EQ(keychain_.items.size(), 1u);
  EXPECT_EQ(keychain_.items.at("conn-2"), "secret-1");
  json expected = stored_file();
  expected["connectionId"] = "conn-2";
  EXPECT_EQ(cc::read_json(file()), expected);
  EXPECT_EQ(read(), connection("conn-2"));
}

// With refuse_writes set, store_connection returns the keychain's error text, and conn-1 still
// reads back intact from both file and store.
TEST_F(StoredConnection, ASecureStoreFailureLeavesTheEarlierConnection) {
  ASSERT_TRUE(cc::store_connection(folder_.path(), keychain_, connection("conn-1")));
  keychain_.refuse_writes = true;
  auto stored = cc::store_connection(folder_.path(), keychain_, connection("conn-2"));
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error(), "The keychain is locked.");
  EXPECT_EQ(read(), connection("conn-1"));
}

// Removing when nothing is stored must not fail. After a real store, removing deletes the
// connection file and its item but leaves the install file.
TEST_F(StoredConnection, RemovingDeletesFileAndItemAndNeverFails) {
  cc::remove_stored_connection(folder_.path(), keychain_);
  ASSERT_TRUE(cc::store_connection(folder_.path(), keychain_, connection()));
  put(cc::install_file(folder_.path()), R"({"installId":"keep"})");
  cc::remove_stored_connection(folder_.path(), keychain_);
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_TRUE(keychain_.items.empty());
  EXPECT_TRUE(fs::exists(cc::install_file(folder_.path())));
}

// The output is pretty-printed with a two-space indent, keys in sorted order and non-ASCII
// characters kept as they are. The folder gets mode 0700, the file gets 0600, and no "json.tmp"
// file is left behind.
TEST(WritePrivate, CreatesMissingFoldersPrivateAndLeavesNoTemporaryFile) {
  companion_test::TempDir folder;
  auto target = folder.path() / "a" / "b" / "computer.json";
  ASSERT_TRUE(cc::write_private(target, json{{"b", {{"y", 1}, {"x", json::array()}}}, {"a", "é"}}));
  EXPECT_EQ(test_support::file_contents(target), "{\n  \"a\": \"é\",\n  \"b\": {\n    \"x\": [],\n    \"y\": 1\n  }\n}");
  EXPECT_EQ(mode(target), 0600u);
  EXPECT_EQ(mode(target.parent_path()), 0700u);
  for (const auto& entry : fs::directory_iterator(target.parent_path())) {
    EXPECT_FALSE(entry.path().string().ends_with("json.tmp")) << entry.path();
  }
}

// The existing file and folder start with all permission bits set; the write tightens them to 0600
// and 0700.
TEST(WritePrivate, ReplacesAnOpenModeFileAndTightensTheFolder) {
  companion_test::TempDir folder;
  auto target = folder.path() / "data" / "computer-install.json";
  put(target, "old");
  fs::permissions(target, fs::perms::all);
  fs::permissions(target.parent_path(), fs::perms::all);
  ASSERT_TRUE(cc::write_private(target, json{{"installId", "x"}}));
  EXPECT_EQ(mode(target), 0600u);
  EXPECT_EQ(mode(target.parent_path()), 0700u);
  EXPECT_FALSE(fs::exists(folder.path() / "data" / "computer-install.json.tmp"));
}

// A regular file in the middle of the path makes the write fail. A bare relative file name is
// refused with "Invalid path".
TEST(WritePrivate, ReportsThePlatformsErrorAndInvalidPaths) {
  companion_test::TempDir folder;
  auto blocked = folder.path() / "file";
  put(blocked, "");
  EXPECT_FALSE(cc::write_private(blocked / "computer.json", json::object()));
  auto result = cc::write_private("computer.json", json::object());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Invalid path");
}

// The id is 32 lowercase hex digits. The 13th digit is 4 and the 17th is one of 8, 9, a or b,
// which are the version and variant digits of a version-4 UUID written without dashes. The id is
// saved as {"installId": id}, and a second call reads it back instead of making a new one.
TEST(InstallId, IsMadeOnceAsVersion4HexAndKeptAfterwards) {
  companion_test::TempDir folder;
  auto first = cc::install_id(folder.path());
  ASSERT_TRUE(first);
  EXPECT_TRUE(std::regex_match(first.value(), std::regex("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}"))) << first.value();
  EXPECT_EQ(cc::read_json(cc::install_file(folder.path())), (json{{"installId", first.value()}}));
  EXPECT_EQ(cc::install_id(folder.path()).value(), first.value());
  EXPECT_NE(cc::new_install_id(), cc::new_install_id());
}

// An empty id, a non-string id, or a file that is not an object is replaced: a fresh 32-digit id
// is made and the file is rewritten to hold only that id. A usable id such as "mine" is returned,
// and its file, "other" field included, stays byte-for-byte unchanged.
TEST(InstallId, UnusableStoredIdIsReplacedAndAUsableOneKeptUntouched) {
  struct Case {
    std::string file;
    std::optional<std::string> kept;
  };
  const Case cases[] = {
      {R"({"installId": ""})", std::nullopt},
      {R"({"installId": 7, "other": 1})", std::nullopt},
      {"[]", std::nullopt},
      {R"({"installId": "mine", "other": 1})", "mine"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    companion_test::TempDir folder;
    put(cc::install_file(folder.path()), c.file);
    auto id = cc::install_id(folder.path());
    ASSERT_TRUE(id);
    if (c.kept) {
      EXPECT_EQ(id.value(), *c.kept);
      EXPECT_EQ(test_support::file_contents(cc::install_file(folder.path())), c.file);
    } else {
      EXPECT_EQ(id.value().size(), 32u);
      EXPECT_EQ(cc::read_json(cc::install_file(folder.path())), (json{{"installId", id.value()}}));
    }
  }
}

}  // namespace
