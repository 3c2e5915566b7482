#include <libsecret/secret.h>

#include "computer_companion/keychain.hpp"

namespace corvanta::computer_companion {

namespace {

const SecretSchema* schema() {
  static const SecretSchema value = {
      "io.corvanta.client",
      SECRET_SCHEMA_NONE,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}}};
  return &value;
}

std::string take_message(GError* error, const char* fallback) {
  std::string text = error && error->message ? error->message : fallback;
  if (error) g_error_free(error);
  return text;
}

class SecretServiceKeychain final : public Keychain {
 public:
  std::optional<std::string> read(const std::string& account) override {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", credential_service,
                                                "account", account.c_str(), nullptr);
    if (error) g_error_free(error);
    if (!secret) return std::nullopt;
    std::string value(secret);
    secret_password_free(secret);
    return value;
  }

  framework::Status write(const std::string& account, const std::string& secret) override {
    GError* error = nullptr;
    std::string label = "Corvanta computer connection " + account;
    gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                                 nullptr, &error, "service", credential_service, "account",
                                                 account.c_str(), nullptr);
    if (!stored || error) return framework::Error{take_message(error, "The secure store refused the credential.")};
    return framework::success();
  }

  framework::Status remove(const std::string& account) override {
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "service", credential_service, "account", account.c_str(),
                               nullptr);
    if (error) return framework::Error{take_message(error, "")};
    return framework::success();
  }
};

}  // namespace

std::shared_ptr<Keychain> system_keychain() { return std::make_shared<SecretServiceKeychain>(); }

}  // namespace corvanta::computer_companion
