#pragma once
// The platform's secure key-value store behind the secure-storage service. Calls block (they
// talk to a keyring daemon) and run on the blocking pool, never on the main thread. A locked or
// unreachable store fails the call; nothing ever falls back to a plain file.

#include <framework/result.hpp>

#include <memory>
#include <optional>
#include <string>

namespace framework::secure_storage {

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  virtual Result<std::optional<std::string>> get(const std::string& key) = 0;
  virtual Status set(const std::string& key, const std::string& value) = 0;
  virtual Status remove(const std::string& key) = 0;
};

// Every key of the page is filed under this prefix.
inline constexpr std::string_view key_prefix = "secure-storage.";

// The Secret Service: items of the schema named `application`, attributes "service" (the
// application) and "account" (the prefixed key).
std::unique_ptr<SecretStore> secret_service_store(std::string application);

inline const std::string locked_message = "The secure storage is locked. Unlock your keyring and try again.";
inline std::string unavailable_message(const std::string& cause) { return "The secure storage is unavailable: " + cause; }

}  // namespace framework::secure_storage
