// Against the Secret Service of a private, unlocked gnome-keyring.
#include <gtest/gtest.h>

#include <fstream>

#include "computer_companion/keychain.hpp"
#include "computer_companion/storage.hpp"
#include "support/companion_support.hpp"

namespace {

namespace cc = corvanta::computer_companion;

TEST(SecretServiceKeychain, WritesReplacesReadsAndRemovesOneItemPerAccount) {
  auto keychain = cc::system_keychain();
  // An account that was never written reads as empty.
  EXPECT_FALSE(keychain->read("conn-a"));
  ASSERT_TRUE(keychain->write("conn-a", "first"));
  ASSERT_TRUE(keychain->write("conn-b", "other"));
  // A second write to the same account replaces its value, and the non-ASCII UTF-8 bytes must come
  // back unchanged.
  ASSERT_TRUE(keychain->write("conn-a", "second \xc3\xa9"));
  EXPECT_EQ(keychain->read("conn-a"), "second \xc3\xa9");
  EXPECT_EQ(keychain->read("conn-b"), "other");
  ASSERT_TRUE(keychain->remove("conn-a"));
  EXPECT_FALSE(keychain->read("conn-a"));
  EXPECT_EQ(keychain->read("conn-b"), "other");
  // Removing an account that is already gone still reports success.
  EXPECT_TRUE(keychain->remove("conn-a")) << "removing a missing item is no error";
  ASSERT_TRUE(keychain->remove("conn-b"));
}

TEST(SecretServiceKeychain, StoredConnectionKeepsItsCredentialOutOfTheFile) {
  companion_test::TempDir folder;
  auto keychain = cc::system_keychain();
  cc::Connection connection{"conn-file", "relay-secret", "profile", "wss://relay.example/x", "https://c.example", "install"};
  // The credential goes into the keychain under the connection's first field, not into the file,
  // as the next checks confirm.
  ASSERT_TRUE(cc::store_connection(folder.path(), *keychain, connection));
  std::ifstream file(cc::connection_file(folder.path()));
  std::string text(std::istreambuf_iterator<char>(file), {});
  EXPECT_EQ(text.find("relay-secret"), std::string::npos);
  EXPECT_EQ(cc::stored_connection(folder.path(), *keychain), connection);

  // Removes both the keychain item and the file's entry: neither the item nor the connection can
  // be read afterwards.
  cc::remove_stored_connection(folder.path(), *keychain);
  EXPECT_FALSE(keychain->read("conn-file"));
  EXPECT_FALSE(cc::stored_connection(folder.path(), *keychain));
}

TEST(SecretServiceKeychain, CredentialFoundInTheFileMovesIntoTheStore) {
  companion_test::TempDir folder;
  auto keychain = cc::system_keychain();
  cc::Connection connection{"conn-moved", "from-file", "profile", "wss://relay.example/x", "https://c.example", "install"};
  auto value = connection.to_value();
  value["credential"] = "from-file";
  // Writes a connection file that carries the credential itself.
  ASSERT_TRUE(cc::write_private(cc::connection_file(folder.path()), value));
  // Reading such a file returns the whole connection and moves the credential into the keychain.
  EXPECT_EQ(cc::stored_connection(folder.path(), *keychain), connection);
  EXPECT_EQ(keychain->read("conn-moved"), "from-file");
  // The file is rewritten without the "credential" key, leaving exactly what to_value gives.
  EXPECT_EQ(cc::read_json(cc::connection_file(folder.path())), connection.to_value());
  cc::remove_stored_connection(folder.path(), *keychain);
}

}  // namespace
