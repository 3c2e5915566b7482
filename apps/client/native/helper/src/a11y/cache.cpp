#include "a11y/cache.hpp"

#include <algorithm>
#include <tuple>

namespace computer_use::a11y {

namespace {

constexpr const char* kCacheItems = "a((so)(so)(so)iiassusau)";

// The reader of one item's fields, in the order the answer holds them. libdbus has checked the
// message's signature and its texts as it read it.
struct CacheItemReader {
  DBusMessageIter fields;

  const char* text() {
    const char* value = nullptr;
    dbus_message_iter_get_basic(&fields, &value);
    dbus_message_iter_next(&fields);
    return value ? value : "";
  }
  std::pair<const char*, const char*> object() {
    DBusMessageIter pair;
    dbus_message_iter_recurse(&fields, &pair);
    dbus_message_iter_next(&fields);
    const char *bus = nullptr, *path = nullptr;
    dbus_message_iter_get_basic(&pair, &bus);
    dbus_message_iter_next(&pair);
    dbus_message_iter_get_basic(&pair, &path);
    return {bus ? bus : "", path ? path : ""};
  }
  template <class T>
  T number() {
    T value{};
    dbus_message_iter_get_basic(&fields, &value);
    dbus_message_iter_next(&fields);
    return value;
  }
  void skip() { dbus_message_iter_next(&fields); }
  std::uint64_t states() {
    DBusMessageIter words;
    dbus_message_iter_recurse(&fields, &words);
    dbus_message_iter_next(&fields);
    std::uint64_t states = 0;
    for (int i = 0; i < 2 && dbus_message_iter_get_arg_type(&words) == DBUS_TYPE_UINT32; ++i) {
      dbus_uint32_t word = 0;
      dbus_message_iter_get_basic(&words, &word);
      states |= static_cast<std::uint64_t>(word) << (32 * i);
      dbus_message_iter_next(&words);
    }
    return states;
  }
};

}  // namespace

std::map<std::string, Cached> parse_cache_items(DBusMessage* reply, const std::string& application) {
  std::map<std::string, Cached> cache;
  if (!reply || !dbus_message_has_signature(reply, kCacheItems)) return cache;
  DBusMessageIter body, items;
  if (!dbus_message_iter_init(reply, &body)) return cache;
  dbus_message_iter_recurse(&body, &items);
  std::vector<std::tuple<std::string, int, std::string>> links;  // parent, index, child
  for (; dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_STRUCT; dbus_message_iter_next(&items)) {
    CacheItemReader item;
    dbus_message_iter_recurse(&items, &item.fields);
    auto [bus, path] = item.object();
    item.skip();  // the application
    auto [parent_bus, parent_path] = item.object();
    auto index = item.number<dbus_int32_t>();
    auto child_count = item.number<dbus_int32_t>();
    item.skip();  // the interfaces
    const char* name = item.text();
    auto role = item.number<dbus_uint32_t>();
    item.skip();  // the description
    std::uint64_t states = item.states();
    if (application != bus) continue;
    cache[path] = Cached{name, role, states, child_count, {}};
    if (application == parent_bus) links.emplace_back(parent_path, index, path);
  }
  for (auto& [parent, index, child] : links)
    if (auto found = cache.find(parent); found != cache.end()) found->second.children.emplace_back(index, std::move(child));
  for (auto& [path, item] : cache) std::sort(item.children.begin(), item.children.end());
  return cache;
}

std::map<std::string, Cached> read_cache(Bus& bus, const ObjectRef& root, Clock::time_point deadline, bool& heard) {
  std::map<std::string, Cached> cache;
  Batch batch(bus, deadline, root.bus);
  batch.call_for_message({root.bus, "/org/a11y/atspi/cache"}, "org.a11y.atspi.Cache", "GetItems", nullptr,
                         [&](DBusMessage* reply) { cache = parse_cache_items(reply, root.bus); });
  // Where the application serves its objects itself, asked beside the cache so that an
  // application that does not answer costs no time of its own; it is used from the next batch on.
  bool asked_address = !bus.direct_known(root.bus), told_address = false;
  if (asked_address)
    batch.call({root.bus, root_path}, "org.a11y.atspi.Application", "GetApplicationBusAddress", nullptr, "(s)", [&](GVariant* body) {
      if (!body) return;
      const char* address = nullptr;
      g_variant_get(body, "(&s)", &address);
      bus.remember_direct_address(root.bus, address ? address : "");
      told_address = true;
    });
  batch.run();
  heard = batch.heard();
  // An application that answers but has no address of its own to tell is not asked again.
  if (asked_address && !told_address && heard) bus.remember_direct_address(root.bus, "");
  if (!cache.contains(root.path)) cache.clear();
  return cache;
}

bool holds_every_child(const Cached& item) {
  if (item.child_count < 0) return false;
  auto first = std::find_if(item.children.begin(), item.children.end(), [](const auto& child) { return child.first >= 0; });
  if (item.children.end() - first != item.child_count) return false;
  for (int i = 0; first != item.children.end(); ++first, ++i)
    if (first->first != i) return false;
  return true;
}

}  // namespace computer_use::a11y
