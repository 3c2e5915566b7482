#include "a11y/refs.hpp"

namespace computer_use::a11y {

std::string Refs::name(const ObjectRef& object) {
  std::lock_guard lock(mutex_);
  auto found = names_.find(object);
  if (found != names_.end()) return found->second;
  std::string ref = "e" + std::to_string(next_++);
  names_.emplace(object, ref);
  objects_.emplace(ref, object);
  order_.push_back(ref);
  while (order_.size() > limit_) {
    auto oldest = objects_.find(order_.front());
    names_.erase(oldest->second);
    objects_.erase(oldest);
    order_.pop_front();
  }
  return ref;
}

std::optional<ObjectRef> Refs::find(const std::string& ref) const {
  std::lock_guard lock(mutex_);
  auto found = objects_.find(ref);
  if (found == objects_.end()) return std::nullopt;
  return found->second;
}

}  // namespace computer_use::a11y
