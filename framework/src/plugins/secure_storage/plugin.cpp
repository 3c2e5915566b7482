// The page's secure key-value store. Only reading and writing an item are offered; a page erases
// a record by overwriting it, and a JSON null value removes the item itself.

#include <framework/app.hpp>
#include <framework/plugins.hpp>

#include <boost/asio/post.hpp>

#include "plugins/secure_storage/secret_store.hpp"

namespace framework::plugins {

namespace {

using secure_storage::SecretStore;

// Both commands check their arguments on the calling thread. The store call then runs on the
// runtime's blocking pool, and the answer is sent from there.
class SecureStoragePlugin : public Plugin {
 public:
  std::string name() const override { return "secure-storage"; }

  std::vector<Command> commands() override {
    // The holder is captured by value, so posted jobs keep it alive, and setup later replaces the
    // store inside this same holder.
    auto store = store_;
    return {
        {"get_item",
         {{"key", ArgType::String}},
         [store](const AppHandle& app, Invoke invoke) {
           auto key = invoke.request.args["key"].get<std::string>();
           asio::post(app.runtime().blocking_pool(), [store, key, responder = invoke.responder] {
             auto value = store->get(key);
             if (!value) return responder.reject(value.error());
             // A found value resolves as a string; a missing item resolves as null rather than as
             // an error.
             responder.resolve(value.value() ? json(*value.value()) : json());
           });
         }},
        {"set_item",
         {{"key", ArgType::String}, {"value", ArgType::Any, Arg::Optional}},
         [store](const AppHandle& app, Invoke invoke) {
           auto key = invoke.request.args["key"].get<std::string>();
           json value = invoke.request.args.value("value", json());
           // Anything other than a string or null, such as a number or an object, is refused
           // before the store is touched. A missing value reads as null and so removes the item.
           if (!value.is_null() && !value.is_string())
             return invoke.responder.reject("invalid args `value` for command `set_item`: expected a string or null");
           asio::post(app.runtime().blocking_pool(), [store, key, value, responder = invoke.responder] {
             auto done = value.is_null() ? store->remove(key) : store->set(key, value.get<std::string>());
             if (!done) return responder.reject(done.error());
             responder.resolve(nullptr);
           });
         }},
    };
  }

  // Assigns into the existing holder, so handlers built from earlier copies of store_ reach the
  // Secret Service store named by the identifier.
  void setup(const AppHandle& app) override { *store_ = secure_storage::secret_service_store(app.context().identifier); }

 private:
  // Filled in at setup, when the application's identifier is known; commands come later.
  struct Holder {
    std::unique_ptr<SecretStore> store;
    // Replaces and destroys any previous store.
    Holder& operator=(std::unique_ptr<SecretStore> next) {
      store = std::move(next);
      return *this;
    }
    Result<std::optional<std::string>> get(const std::string& key) { return store->get(key); }
    Status set(const std::string& key, const std::string& value) { return store->set(key, value); }
    Status remove(const std::string& key) { return store->remove(key); }
  };
  std::shared_ptr<Holder> store_ = std::make_shared<Holder>();
};

}  // namespace

std::unique_ptr<Plugin> secure_storage() { return std::make_unique<SecureStoragePlugin>(); }

}  // namespace framework::plugins
