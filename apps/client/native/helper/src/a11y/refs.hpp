#pragma once
// Short, stable names for accessible objects: "e1", "e2", ... Each object keeps its name for as
// long as the helper runs (until the oldest names give way past the limit), so a ref read in one
// look still names the same element in the next.

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "a11y/bus.hpp"

namespace computer_use::a11y {

class Refs {
 public:
  explicit Refs(std::size_t limit = 100'000) : limit_(limit) {}

  std::string name(const ObjectRef& object);
  std::optional<ObjectRef> find(const std::string& ref) const;

 private:
  std::size_t limit_;
  mutable std::mutex mutex_;
  unsigned long long next_ = 1;
  std::map<ObjectRef, std::string> names_;
  std::map<std::string, ObjectRef> objects_;
  std::deque<std::string> order_;
};

}  // namespace computer_use::a11y
