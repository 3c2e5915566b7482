#include "a11y/tree.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "a11y/cache.hpp"
#include "a11y/wire.hpp"

namespace computer_use::a11y {

namespace {

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kComponent = "org.a11y.atspi.Component";
constexpr std::uint32_t kScreenCoordinates = 0;

using VariantPtr = std::unique_ptr<GVariant, decltype(&g_variant_unref)>;

VariantPtr owned(GVariant* value) { return VariantPtr(value, &g_variant_unref); }

std::string string_of(GVariant* value) {
  if (!value) return {};
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) return g_variant_get_string(value, nullptr);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE("(s)"))) {
    const char* text = nullptr;
    g_variant_get(value, "(&s)", &text);
    return text ? text : "";
  }
  return {};
}

std::uint64_t states_of(GVariant* body) {
  GVariantIter* words = nullptr;
  g_variant_get(body, "(au)", &words);
  std::uint64_t states = 0;
  guint32 word = 0;
  for (int i = 0; i < 2 && g_variant_iter_next(words, "u", &word); ++i) states |= static_cast<std::uint64_t>(word) << (32 * i);
  g_variant_iter_free(words);
  return states;
}

std::optional<Rect> rect_on_screen(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
  // Elements that are not on screen report nonsense positions and sizes.
  if (w <= 0 || h <= 0 || x <= -100000 || y <= -100000) return std::nullopt;
  return Rect{x, y, w, h};
}

std::optional<Rect> extents_of(GVariant* body) {
  gint32 x = 0, y = 0, w = 0, h = 0;
  g_variant_get(body, "((iiii))", &x, &y, &w, &h);
  return rect_on_screen(x, y, w, h);
}

ObjectRef ref_of(GVariant* body) {
  const char* bus = nullptr;
  const char* path = nullptr;
  g_variant_get(body, "((&s&o))", &bus, &path);
  return {bus ? bus : "", path ? path : ""};
}

bool is_null(const ObjectRef& object) { return object.empty() || object.path == null_path; }

std::vector<ObjectRef> refs_of(GVariant* body) {
  std::vector<ObjectRef> refs;
  GVariantIter* items = nullptr;
  g_variant_get(body, "(a(so))", &items);
  const char* bus = nullptr;
  const char* path = nullptr;
  while (g_variant_iter_next(items, "(&s&o)", &bus, &path)) {
    ObjectRef object{bus, path};
    if (!is_null(object)) refs.push_back(std::move(object));
  }
  g_variant_iter_free(items);
  return refs;
}

std::vector<ObjectRef> refs_of(std::vector<std::pair<std::string, std::string>> objects) {
  std::vector<ObjectRef> refs;
  for (auto& [bus, path] : objects) {
    ObjectRef object{std::move(bus), std::move(path)};
    if (!is_null(object)) refs.push_back(std::move(object));
  }
  return refs;
}

// Asks for what describes one node; `after_state` runs once its states are known.
void ask_basics(Batch& batch, std::vector<Node>& nodes, int index) {
  const ObjectRef object = nodes[index].object;
  batch.call(object, kAccessible, "GetRoleName", nullptr, "(s)", [&nodes, index](GVariant* body) {
    if (body) nodes[index].role = string_of(body);
  });
  batch.property(object, kAccessible, "Name", [&nodes, index](GVariant* value) { nodes[index].name = string_of(value); });
  batch.call(object, kComponent, "GetExtents", g_variant_new("(u)", kScreenCoordinates), "((iiii))",
             [&nodes, index](GVariant* body) {
               if (body) nodes[index].extents = extents_of(body);
             });
  batch.call(object, kAccessible, "GetState", nullptr, "(au)", [&nodes, index](GVariant* body) {
    if (!body) return;
    nodes[index].states = states_of(body);
    nodes[index].read = true;
  });
}

}  // namespace

std::vector<Application> applications(Bus& bus, Clock::time_point deadline) {
  std::vector<Application> apps;
  Batch batch(bus, deadline);
  batch.call({registry_bus, root_path}, kAccessible, "GetChildren", nullptr, "(a(so))", [&](GVariant* body) {
    if (!body) return;
    for (ObjectRef& root : refs_of(body)) {
      std::size_t index = apps.size();
      apps.push_back({root, bus.known_pid(root.bus).value_or(0)});
      if (apps[index].pid > 0) continue;
      batch.call({"org.freedesktop.DBus", "/org/freedesktop/DBus"}, "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                 g_variant_new("(s)", root.bus.c_str()), "(u)", [&apps, &bus, index](GVariant* reply) {
                   guint32 pid = 0;
                   if (reply) g_variant_get(reply, "(u)", &pid);
                   apps[index].pid = pid;
                   if (pid > 0) bus.remember_pid(apps[index].root.bus, pid);
                 });
    }
  });
  batch.run();
  return apps;
}

std::int64_t pid_of(Bus& bus, const ObjectRef& object, Clock::time_point deadline) {
  if (auto known = bus.known_pid(object.bus)) return *known;
  auto reply = owned(call_sync(bus, {"org.freedesktop.DBus", "/org/freedesktop/DBus"}, "org.freedesktop.DBus",
                               "GetConnectionUnixProcessID", g_variant_new("(s)", object.bus.c_str()), "(u)", deadline));
  guint32 pid = 0;
  if (reply.get()) g_variant_get(reply.get(), "(u)", &pid);
  if (pid > 0) bus.remember_pid(object.bus, pid);
  return pid;
}

std::optional<Node> describe(Bus& bus, const ObjectRef& object, Clock::time_point deadline, bool* answered) {
  std::vector<Node> nodes{Node{object}};
  Batch batch(bus, deadline);
  ask_basics(batch, nodes, 0);
  batch.run();
  if (answered) *answered = batch.heard();
  if (!nodes[0].read || nodes[0].has(ATSPI_STATE_DEFUNCT)) return std::nullopt;
  return std::move(nodes[0]);
}

std::vector<std::vector<Node>> describe_children(Bus& bus, const std::vector<ObjectRef>& parents, Clock::time_point deadline) {
  std::vector<std::vector<Node>> described(parents.size());
  Batch batch(bus, deadline);
  for (std::size_t i = 0; i < parents.size(); ++i) {
    batch.call(parents[i], kAccessible, "GetChildren", nullptr, "(a(so))", [&, i](GVariant* body) {
      if (!body) return;
      std::vector<Node>& nodes = described[i];
      for (ObjectRef& child : refs_of(body)) nodes.push_back(Node{std::move(child)});
      for (std::size_t at = 0; at < nodes.size(); ++at) ask_basics(batch, nodes, static_cast<int>(at));
    });
  }
  batch.run();
  for (auto& nodes : described) std::erase_if(nodes, [](const Node& node) { return !node.read; });
  return described;
}

std::vector<Node> describe_children(Bus& bus, const ObjectRef& parent, Clock::time_point deadline) {
  return std::move(describe_children(bus, std::vector<ObjectRef>{parent}, deadline).front());
}

std::vector<Node> walk(Bus& bus, const ObjectRef& root, const WalkLimits& limits, Clock::time_point deadline,
                       bool* answered, bool* cut) {
  std::vector<Node> nodes{Node{root}};
  std::set<ObjectRef> seen{root};
  bool left_out = false;
  bool heard = false;
  std::map<std::string, Cached> cache;
  if (limits.use_cache) {
    cache = read_cache(bus, root, deadline, heard);
    // An application that said nothing at all would only let every further call run out too.
    if (!heard && bus.silent(root.bus)) {
      if (answered) *answered = false;
      if (cut) *cut = false;
      return nodes;
    }
    if (cache.empty()) bus.listen_for_cache();
  }
  Batch batch(bus, deadline, root.bus);
  auto entered = [&nodes, &limits](int index) {
    const Node& node = nodes[index];
    if (!node.read || node.has(ATSPI_STATE_DEFUNCT)) return false;
    return !limits.showing_only || index == 0 || node.has(ATSPI_STATE_SHOWING);
  };
  // What is read of a node once its role and states are known.
  auto ask_details = [&](int index) {
    const Node& node = nodes[index];
    const ObjectRef object = node.object;
    bool shows = index == 0 || !limits.showing_only || node.has(ATSPI_STATE_SHOWING);
    if (!shows || node.has(ATSPI_STATE_DEFUNCT)) return;
    // The walk's answers are read straight from their messages: a wide tree has hundreds.
    if (limits.extents == Extents::All || (limits.extents == Extents::Elements && !is_layout_container(node)))
      batch.call_for_message(object, kComponent, "GetExtents", g_variant_new("(u)", kScreenCoordinates),
                             [&nodes, index](DBusMessage* reply) {
                               if (auto box = reply_box(reply)) nodes[index].extents = rect_on_screen((*box)[0], (*box)[1], (*box)[2], (*box)[3]);
                             });
    if (limits.text_chars > 0 && is_text_role(node.role) && !is_secret_role(node.role))
      batch.call_for_message(object, "org.a11y.atspi.Text", "GetText", g_variant_new("(ii)", 0, limits.text_chars),
                             [&nodes, index](DBusMessage* reply) {
                               if (auto text = reply_text(reply)) nodes[index].text = std::move(*text);
                             });
    if (limits.values && is_value_role(node.role))
      batch.property_message(object, "org.a11y.atspi.Value", "CurrentValue", [&nodes, index](DBusMessage* reply) {
        if (auto value = reply_double_property(reply)) nodes[index].value = *value;
      });
  };
  // Cached nodes whose children come from the cache, taken level by level as the calls would be.
  std::deque<std::pair<int, int>> cached_levels;
  // The places, text and values of cached nodes are asked after the children the cache lacks: an
  // application answers in order, and the next level of the tree waits on those children.
  std::vector<int> details_later;
  auto ask_details_later = [&] {
    for (int index : details_later) ask_details(index);
    details_later.clear();
  };
  std::function<void(int, int)> visit;
  auto add_children = [&](int index, int depth, std::vector<ObjectRef> children) {
    for (ObjectRef& child : children) {
      if (!seen.insert(child).second) continue;
      if (static_cast<int>(nodes.size()) >= limits.max_nodes) {
        left_out = true;
        return;
      }
      int at = static_cast<int>(nodes.size());
      nodes.push_back(Node{std::move(child)});
      nodes[at].parent = index;
      nodes[index].children.push_back(at);
      visit(at, depth + 1);
    }
  };
  auto drain = [&] {
    while (!cached_levels.empty()) {
      auto [index, depth] = cached_levels.front();
      cached_levels.pop_front();
      std::vector<ObjectRef> children;
      for (const auto& [place, path] : cache.at(nodes[index].object.path).children)
        if (place >= 0) children.push_back({root.bus, path});
      add_children(index, depth, std::move(children));
    }
  };
  auto ask_children = [&](int index, int depth) {
    const ObjectRef object = nodes[index].object;
    batch.call_for_message(object, kAccessible, "GetChildren", nullptr, [&, index, depth, object](DBusMessage* reply) {
      if (!entered(index)) return;
      auto children = reply_objects(reply);
      if (!children) {
        // An element that is gone has no children; one whose application let the call run out may.
        if (bus.silent(object.bus)) left_out = true;
        return;
      }
      add_children(index, depth, refs_of(std::move(*children)));
      drain();
      ask_details_later();
    });
  };
  // Below the depth limit only whether anything lies deeper is asked.
  auto ask_child_count = [&](int index) {
    batch.property_message(nodes[index].object, kAccessible, "ChildCount", [&left_out, &entered, index](DBusMessage* reply) {
      if (auto count = reply_int_property(reply); count && *count > 0 && entered(index)) left_out = true;
    });
  };
  auto visit_cached = [&](int index, int depth, const Cached& item) {
    Node& node = nodes[index];
    node.name = item.name;
    node.states = item.states;
    node.read = true;
    // The role's name is the application's own; it is asked once per role and application.
    if (auto known = bus.role_name(root.bus, item.role)) {
      node.role = *known;
      details_later.push_back(index);
    } else {
      batch.call_for_message(node.object, kAccessible, "GetRoleName", nullptr, [&, index, role = item.role](DBusMessage* reply) {
        if (auto name = reply_text(reply)) {
          nodes[index].role = std::move(*name);
          bus.remember_role_name(root.bus, role, nodes[index].role);
        }
        ask_details(index);
      });
    }
    if (!entered(index)) return;
    if (depth >= limits.max_depth) {
      if (item.child_count > 0) left_out = true;
      if (item.child_count < 0) ask_child_count(index);
      return;
    }
    if (holds_every_child(item))
      cached_levels.emplace_back(index, depth);
    else
      ask_children(index, depth);
  };
  // The children are asked for with the rest, before the states that decide whether they are
  // entered: the application answers in order, so the states are known by the time they come.
  visit = [&](int index, int depth) {
    const ObjectRef object = nodes[index].object;
    if (auto found = cache.find(object.path); found != cache.end() && object.bus == root.bus) {
      visit_cached(index, depth, found->second);
      return;
    }
    batch.call_for_message(object, kAccessible, "GetRoleName", nullptr, [&nodes, index](DBusMessage* reply) {
      if (auto role = reply_text(reply)) nodes[index].role = std::move(*role);
    });
    batch.property_message(object, kAccessible, "Name", [&nodes, index](DBusMessage* reply) {
      nodes[index].name = reply_text_property(reply).value_or("");
    });
    batch.call_for_message(object, kAccessible, "GetState", nullptr, [&, index](DBusMessage* reply) {
      auto states = reply_states(reply);
      if (!states) return;
      Node& node = nodes[index];
      node.states = *states;
      node.read = true;
      // The role came before the states, so it decides what else is read.
      ask_details(index);
    });
    if (depth >= limits.max_depth) {
      ask_child_count(index);
      return;
    }
    ask_children(index, depth);
  };
  visit(0, 0);
  drain();
  ask_details_later();
  if (!batch.run()) left_out = true;
  if (answered) *answered = heard || batch.heard();
  if (cut) *cut = left_out;
  return nodes;
}

std::optional<ObjectRef> element_at(Bus& bus, const ObjectRef& root, int x, int y, Clock::time_point deadline) {
  ObjectRef current = root;
  bool found = false;
  for (int depth = 0; depth < 48; ++depth) {
    GVariant* reply = call_sync(bus, current, kComponent, "GetAccessibleAtPoint", g_variant_new("(iiu)", x, y, kScreenCoordinates),
                                "((so))", deadline);
    if (!reply) break;
    ObjectRef child = ref_of(reply);
    g_variant_unref(reply);
    if (is_null(child) || child == current) break;
    current = std::move(child);
    found = true;
  }
  if (!found) return std::nullopt;
  return current;
}

std::optional<std::string> text(Bus& bus, const ObjectRef& object, int max_chars, Clock::time_point deadline) {
  auto count_reply = owned(call_sync(bus, object, "org.freedesktop.DBus.Properties", "Get",
                                     g_variant_new("(ss)", "org.a11y.atspi.Text", "CharacterCount"), "(v)", deadline));
  if (!count_reply.get()) return std::nullopt;
  GVariant* count_value = nullptr;
  g_variant_get(count_reply.get(), "(v)", &count_value);
  gint32 count = g_variant_is_of_type(count_value, G_VARIANT_TYPE_INT32) ? g_variant_get_int32(count_value) : 0;
  g_variant_unref(count_value);
  if (count <= 0) return std::string();
  auto reply = owned(call_sync(bus, object, "org.a11y.atspi.Text", "GetText",
                               g_variant_new("(ii)", 0, std::min(count, max_chars)), "(s)", deadline));
  if (!reply.get()) return std::nullopt;
  return string_of(reply.get());
}

std::optional<double> value(Bus& bus, const ObjectRef& object, Clock::time_point deadline) {
  auto reply = owned(call_sync(bus, object, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.a11y.atspi.Value", "CurrentValue"), "(v)", deadline));
  if (!reply.get()) return std::nullopt;
  GVariant* inner = nullptr;
  g_variant_get(reply.get(), "(v)", &inner);
  std::optional<double> current;
  if (g_variant_is_of_type(inner, G_VARIANT_TYPE_DOUBLE)) current = g_variant_get_double(inner);
  g_variant_unref(inner);
  return current;
}

bool press(Bus& bus, const ObjectRef& object, Clock::time_point deadline) {
  auto actions = owned(call_sync(bus, object, "org.a11y.atspi.Action", "GetActions", nullptr, "(a(sss))", deadline));
  if (!actions.get()) return false;
  static constexpr std::array<const char*, 6> preferred = {"click", "press", "activate", "toggle", "jump", "open"};
  std::vector<std::string> names;
  GVariantIter* items = nullptr;
  g_variant_get(actions.get(), "(a(sss))", &items);
  const char *name = nullptr, *description = nullptr, *binding = nullptr;
  while (g_variant_iter_next(items, "(&s&s&s)", &name, &description, &binding)) names.emplace_back(name);
  g_variant_iter_free(items);
  // The first of the preferred names the element offers; else its first action.
  int chosen = names.empty() ? -1 : 0;
  for (auto wanted = preferred.rbegin(); wanted != preferred.rend(); ++wanted)
    for (std::size_t i = 0; i < names.size(); ++i)
      if (g_ascii_strcasecmp(names[i].c_str(), *wanted) == 0) chosen = static_cast<int>(i);
  if (chosen < 0) return false;
  auto done = owned(call_sync(bus, object, "org.a11y.atspi.Action", "DoAction", g_variant_new("(i)", chosen), "(b)", deadline));
  gboolean ok = FALSE;
  if (done.get()) g_variant_get(done.get(), "(b)", &ok);
  return ok;
}

bool grab_focus(Bus& bus, const ObjectRef& object, Clock::time_point deadline) {
  auto done = owned(call_sync(bus, object, kComponent, "GrabFocus", nullptr, "(b)", deadline));
  gboolean ok = FALSE;
  if (done.get()) g_variant_get(done.get(), "(b)", &ok);
  return ok;
}

bool is_layout_container(const Node& node) {
  static constexpr std::array<const char*, 9> roles = {"filler",     "panel",   "scroll pane",      "viewport",  "layered pane",
                                                       "split pane", "unknown", "redundant object", "glass pane"};
  return node.name.empty() && std::find(roles.begin(), roles.end(), node.role) != roles.end();
}

bool is_text_role(const std::string& role) {
  static constexpr std::array<const char*, 6> roles = {"text", "entry", "paragraph", "spin button", "terminal",
                                                       "document text"};
  return std::find(roles.begin(), roles.end(), role) != roles.end();
}

bool is_value_role(const std::string& role) {
  return role == "slider" || role == "spin button" || role == "scroll bar" || role == "progress bar" || role == "level bar" ||
         role == "dial";
}

bool is_secret_role(const std::string& role) { return role == "password text"; }

}  // namespace computer_use::a11y
