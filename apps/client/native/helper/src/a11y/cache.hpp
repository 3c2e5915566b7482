#pragma once
// An application's object cache (org.a11y.atspi.Cache, as GTK 3 keeps it): the role, name,
// states and children of every object it holds, in one answer. The answer of a large
// application runs to thousands of values; it is read straight from the message.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "a11y/batch.hpp"

namespace computer_use::a11y {

// What an application's object cache says of one of its objects.
struct Cached {
  std::string name;
  std::uint32_t role = 0;
  std::uint64_t states = 0;
  int child_count = 0;
  std::vector<std::pair<int, std::string>> children;  // index in the parent, path; in order
};

// The cache of the application that owns `root`, by object path: empty when it has none (or
// holds not even `root`). `heard` tells whether the application answered at all.
std::map<std::string, Cached> read_cache(Bus& bus, const ObjectRef& root, Clock::time_point deadline, bool& heard);

// The objects of `root`'s application that a GetItems answer lists, by path; empty for an answer
// of another shape. Objects of other applications are left out.
std::map<std::string, Cached> parse_cache_items(DBusMessage* reply, const std::string& application);

// Whether the cache holds every child of the object, each in its own place. Objects that name it
// as their parent but hold no place in it (index -1: a popup taken out, a row scrolled away) are
// no children of it.
bool holds_every_child(const Cached& item);

}  // namespace computer_use::a11y
