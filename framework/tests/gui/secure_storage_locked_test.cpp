/*
 * Stores a value in the session's secret service, locks the login collection over D-Bus, then
 * checks that both a read and a write fail with locked_message.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "plugins/secure_storage/secret_store.hpp"

using framework::secure_storage::locked_message;
using framework::secure_storage::secret_service_store;

// Its own program: the keyring stays locked once this has run.
TEST(SecureStorage, ALockedKeyringFailsEveryCallWithItsMessage) {
  auto store = secret_service_store("io.example.framework-test");
  ASSERT_TRUE(store->set("session", "stored").ok());
  ASSERT_EQ(std::system(
                "dbus-send --session --print-reply=literal --dest=org.freedesktop.secrets /org/freedesktop/secrets "
                "org.freedesktop.Secret.Service.Lock array:objpath:/org/freedesktop/secrets/collection/login >/dev/null"), 0);
  auto read = store->get("session");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), locked_message);
  // Writing fails too, not only reading.
  auto write = store->set("session", "null");
  ASSERT_FALSE(write.ok());
  EXPECT_EQ(write.error(), locked_message);
}
