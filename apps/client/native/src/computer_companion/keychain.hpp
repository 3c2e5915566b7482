#pragma once
// The secure store of the relay credential: one secret per account (the connection id) under the
// client's fixed service name. On Linux a Secret Service item, on macOS a generic-password item of
// the default keychain. Calls block briefly; any thread may make them.

#include <framework/result.hpp>
#include <memory>
#include <optional>
#include <string>

namespace corvanta::computer_companion {

class Keychain {
 public:
  virtual ~Keychain() = default;
  // The secret of `account`; absent when there is none or it cannot be read.
  virtual std::optional<std::string> read(const std::string& account) = 0;
  // Creates the item, or replaces the secret of the one with that account.
  virtual framework::Status write(const std::string& account, const std::string& secret) = 0;
  // A missing item is no error.
  virtual framework::Status remove(const std::string& account) = 0;
};

// The service name of the relay credential items.
inline constexpr const char* credential_service = "io.corvanta.client.computer";

// The platform's store of the current user.
std::shared_ptr<Keychain> system_keychain();

}  // namespace corvanta::computer_companion
