/*
 * Implements the per-application table of native objects that pages hold by id, and the command
 * that closes them.
 */
#include "resources.hpp"

namespace framework::detail {

std::uint64_t ResourceTable::add(std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mutex_);
  // Ids start at 1 and only grow, so a closed id is not handed out again.
  const std::uint64_t rid = next_++;
  resources_[rid] = std::move(resource);
  return rid;
}

bool ResourceTable::close(std::uint64_t rid) {
  // Declared before the lock, so it is destroyed after the lock is released and the resource's
  // destructor runs without the table's mutex held.
  std::shared_ptr<Resource> closing;  // destroyed outside the lock
  std::lock_guard lock(mutex_);
  auto found = resources_.find(rid);
  if (found == resources_.end()) return false;
  closing = std::move(found->second);
  resources_.erase(found);
  return true;
}

ResourceTable& resources_of(const AppHandle& app) {
  // Checks the application's managed state first, and creates and registers a table only when none
  // exists.
  auto table = app.try_state<ResourceTable>();
  if (!table) {
    table = std::make_shared<ResourceTable>();
    app.manage(table);
  }
  return *table;
}

namespace {

class ResourcesPlugin : public Plugin {
 public:
  std::string name() const override { return "resources"; }
  std::vector<Command> commands() override {
    return {{"close", {{"rid", ArgType::Integer}}, [](const AppHandle& app, Invoke invoke) {
               const auto rid = invoke.request.args["rid"].get<std::uint64_t>();
               // An id that was already closed or never issued is rejected, and the message gives
               // its number.
               if (!resources_of(app).close(rid))
                 return invoke.responder.reject("resource id " + std::to_string(rid) + " is invalid");
               invoke.responder.resolve(nullptr);
             }}};
  }
};

}  // namespace

std::unique_ptr<Plugin> resources_plugin() { return std::make_unique<ResourcesPlugin>(); }

}  // namespace framework::detail
