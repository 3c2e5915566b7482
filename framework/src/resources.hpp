#pragma once
// Native objects a page holds by number (open files): added by the service that makes them,
// closed by "plugin:resources|close". One table per application, reached from the main thread.

#include <framework/app.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace framework::detail {

class Resource {
 public:
  virtual ~Resource() = default;
};

class ResourceTable {
 public:
  std::uint64_t add(std::shared_ptr<Resource> resource);
  template <class T>
  std::shared_ptr<T> get(std::uint64_t rid) const {
    std::lock_guard lock(mutex_);
    auto found = resources_.find(rid);
    return found == resources_.end() ? nullptr : std::dynamic_pointer_cast<T>(found->second);
  }
  bool close(std::uint64_t rid);

 private:
  mutable std::mutex mutex_;
  std::map<std::uint64_t, std::shared_ptr<Resource>> resources_;
  std::uint64_t next_ = 1;
};

// Main thread: the application's table, made on first use.
ResourceTable& resources_of(const AppHandle& app);

std::unique_ptr<Plugin> resources_plugin();

}  // namespace framework::detail
