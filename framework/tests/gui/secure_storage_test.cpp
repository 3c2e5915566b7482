/*
 * Checks the secret store under one service identifier: a value set under a key reads back byte
 * for byte, and a second set replaces it. A removed or never-written key reads back as a
 * successful but empty result. A store opened with another identifier sees none of these keys. The
 * secret-tool command finds a stored item under the service identifier and an account of
 * "secure-storage." followed by the key.
 */
#include <gtest/gtest.h>

#include "plugins/secure_storage/secret_store.hpp"

using framework::secure_storage::secret_service_store;

TEST(SecureStorage, SetGetOverwriteAndRemove) {
  auto store = secret_service_store("io.example.framework-test");
  ASSERT_TRUE(store->set("session", R"({"token":"t1"})").ok());
  auto first = store->get("session");
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first.value(), R"({"token":"t1"})");

  // The text null is kept as a value like any other; only remove leaves the key empty.
  ASSERT_TRUE(store->set("session", "null").ok());
  auto erased = store->get("session");
  ASSERT_TRUE(erased.ok());
  EXPECT_EQ(erased.value(), "null");

  ASSERT_TRUE(store->remove("session").ok());
  auto gone = store->get("session");
  ASSERT_TRUE(gone.ok());
  EXPECT_FALSE(gone.value().has_value());
}

TEST(SecureStorage, KeysAreKeptApartAndUnknownKeysReadAsNothing) {
  auto store = secret_service_store("io.example.framework-test");
  ASSERT_TRUE(store->set("a", "first").ok());
  ASSERT_TRUE(store->set("b", "second\nline with \xe2\x9c\x93").ok());
  EXPECT_EQ(store->get("a").value(), "first");
  EXPECT_EQ(store->get("b").value(), "second\nline with \xe2\x9c\x93");
  EXPECT_FALSE(store->get("never-written").value().has_value());
  auto other = secret_service_store("io.example.other-app");
  EXPECT_FALSE(other->get("a").value().has_value());
}

TEST(SecureStorage, ItemsAreFiledUnderThePrefix) {
  auto store = secret_service_store("io.example.framework-test");
  ASSERT_TRUE(store->set("prefixed", "value").ok());
  const std::string command =
      "secret-tool lookup service io.example.framework-test account secure-storage.prefixed 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_TRUE(pipe);
  char buffer[64] = {};
  const size_t n = fread(buffer, 1, sizeof buffer - 1, pipe);
  pclose(pipe);
  EXPECT_EQ(std::string(buffer, n), "value");
}
