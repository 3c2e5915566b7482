/*
 * Stores the page's keys in the desktop Secret Service through libsecret, one item per key under a
 * schema named after the application. Each call opens a new session, made of the service and its
 * default collection, and fails while that collection is locked. Lookups and removals match items
 * by the service and prefixed-account attributes; writes create or replace an item in the default
 * collection. Errors become the store's unavailable or locked messages, and GLib references are
 * dropped before returning.
 */
#include <libsecret/secret.h>

#include "plugins/secure_storage/secret_store.hpp"

namespace framework::secure_storage {

namespace {

// Copies the message and frees the GError, so callers must not touch it afterwards; a null error
// gives "unknown error".
std::string take_message(GError* error) {
  std::string message = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return message;
}

class SecretServiceStore : public SecretStore {
 public:
  explicit SecretServiceStore(std::string application) : application_(std::move(application)) {
    // The schema name points into application_, which is set in the constructor's initializer and
    // not changed afterwards.
    schema_.name = application_.c_str();
    schema_.flags = SECRET_SCHEMA_NONE;
    schema_.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema_.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    // A null name ends the attribute list.
    schema_.attributes[2] = {nullptr, SecretSchemaAttributeType(0)};
  }

  Result<std::optional<std::string>> get(const std::string& key) override {
    auto opened = open();
    if (!opened) return Error{opened.error()};
    Session& session = opened.value();
    GError* error = nullptr;
    GHashTable* attributes = attributes_for(key);
    // Searched with default flags; only the first item of the returned list is read below.
    GList* items = secret_service_search_sync(session.service, &schema_, attributes, SECRET_SEARCH_NONE, nullptr, &error);
    g_hash_table_unref(attributes);
    if (error) return Error{unavailable_message(take_message(error))};
    std::optional<std::string> value;
    std::optional<std::string> failure;
    // No match leaves value empty, which get returns as no value rather than as an error.
    if (items) {
      auto* item = SECRET_ITEM(items->data);
      // A locked item is reported as locked, never unlocked through a prompt.
      if (secret_item_get_locked(item)) {
        failure = locked_message;
      } else if (!secret_item_load_secret_sync(item, nullptr, &error)) {
        failure = unavailable_message(take_message(error));
      } else if (SecretValue* secret = secret_item_get_secret(item)) {
        gsize length = 0;
        const gchar* bytes = secret_value_get(secret, &length);
        value = std::string(bytes, length);
        secret_value_unref(secret);
      }
    }
    // Frees the list and drops each item's reference on every path, including failures; an empty
    // result is a null list.
    g_list_free_full(items, g_object_unref);
    if (failure) return Error{*failure};
    return value;
  }

  Status set(const std::string& key, const std::string& value) override {
    auto opened = open();
    if (!opened) return Error{opened.error()};
    Session& session = opened.value();
    // open succeeds with a null collection when no default alias exists; reading and removing
    // still work, but writing needs a collection.
    if (!session.collection) return Error{unavailable_message("there is no default keyring")};
    GError* error = nullptr;
    GHashTable* attributes = attributes_for(key);
    SecretValue* secret = secret_value_new(value.data(), gssize(value.size()), "text/plain");
    const std::string label = application_ + ": " + key;
    // SECRET_ITEM_CREATE_REPLACE overwrites an item with the same attributes, so setting a key
    // twice keeps one item. The application "app" with key "token" gets the label "app: token".
    SecretItem* item = secret_item_create_sync(session.collection, &schema_, attributes, label.c_str(), secret,
                                               SECRET_ITEM_CREATE_REPLACE, nullptr, &error);
    secret_value_unref(secret);
    g_hash_table_unref(attributes);
    if (!item) return Error{unavailable_message(take_message(error))};
    g_object_unref(item);
    return success();
  }

  Status remove(const std::string& key) override {
    auto opened = open();
    if (!opened) return Error{opened.error()};
    GError* error = nullptr;
    GHashTable* attributes = attributes_for(key);
    // The boolean result is not read, so only a reported GError fails the removal; a key with no
    // item succeeds.
    secret_service_clear_sync(opened.value().service, &schema_, attributes, nullptr, &error);
    g_hash_table_unref(attributes);
    if (error) return Error{unavailable_message(take_message(error))};
    return success();
  }

 private:
  // Owns one reference to each object. Moving hands them over and empties the source, so only one
  // Session releases them.
  struct Session {
    SecretService* service = nullptr;
    SecretCollection* collection = nullptr;
    Session() = default;
    Session(Session&& other) noexcept
        : service(std::exchange(other.service, nullptr)), collection(std::exchange(other.collection, nullptr)) {}
    ~Session() {
      if (collection) g_object_unref(collection);
      if (service) g_object_unref(service);
    }
  };

  // The service and its default collection, refused while that collection is locked: unlocking
  // would mean a prompt that nobody may be there to answer.
  Result<Session> open() {
    Session session;
    GError* error = nullptr;
    // Each call connects anew, and the Session releases what it holds when it goes out of scope,
    // including on the early returns below.
    session.service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!session.service) return Error{unavailable_message(take_message(error))};
    session.collection =
        secret_collection_for_alias_sync(session.service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    if (error) return Error{unavailable_message(take_message(error))};
    // A missing default collection is let through; only a locked one is refused.
    if (session.collection && secret_collection_get_locked(session.collection)) return Error{locked_message};
    return session;
  }

  GHashTable* attributes_for(const std::string& key) {
    // The account is the key with the fixed prefix, so "token" becomes "secure-storage.token".
    const std::string account = std::string(key_prefix) + key;
    return secret_attributes_build(&schema_, "service", application_.c_str(), "account", account.c_str(), nullptr);
  }

  std::string application_;
  SecretSchema schema_{};
};

}  // namespace

std::unique_ptr<SecretStore> secret_service_store(std::string application) {
  return std::make_unique<SecretServiceStore>(std::move(application));
}

}  // namespace framework::secure_storage
