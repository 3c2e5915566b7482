// The accessibility tree walk and the outline built on it, against an application of our own on a
// private bus: it answers the calls the walk makes from a table of elements, and some of its
// elements misbehave as real applications' do (a child that is its own ancestor, an element that
// is gone, one whose application never answers, trees wider and deeper than any budget).
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "a11y/outline.hpp"
#include "a11y/tree.hpp"
#include "support/desktop_session.hpp"

namespace helper_test {
namespace {

namespace a11y = computer_use::a11y;

constexpr const char* kInterfaces = R"xml(<node>
  <interface name="org.a11y.atspi.Accessible">
    <method name="GetRoleName"><arg type="s" direction="out"/></method>
    <method name="GetState"><arg type="au" direction="out"/></method>
    <method name="GetChildren"><arg type="a(so)" direction="out"/></method>
    <property name="Name" type="s" access="read"/>
    <property name="ChildCount" type="i" access="read"/>
  </interface>
  <interface name="org.a11y.atspi.Component">
    <method name="GetExtents"><arg type="u" direction="in"/><arg type="(iiii)" direction="out"/></method>
  </interface>
  <interface name="org.a11y.atspi.Cache">
    <method name="GetItems"><arg type="a((so)(so)(so)iiassusau)" direction="out"/></method>
  </interface>
  <interface name="org.a11y.Bus">
    <method name="GetAddress"><arg type="s" direction="out"/></method>
  </interface>
  <interface name="org.a11y.atspi.Application">
    <method name="GetApplicationBusAddress"><arg type="s" direction="out"/></method>
  </interface>
</node>)xml";

struct Element {
  std::string role = "push button";
  std::string name;
  std::vector<int> children;
  bool showing = true;
  enum class Kind { Fine, Gone, Silent } kind = Kind::Fine;  // Silent: its children are never told
  bool cached = true;  // listed by the application's cache, when it keeps one
  int taken_from = -1;  // when no element lists it: the cache still names this one its parent, at no place
};

// The application: elements /t/0, /t/1, ... served on a connection of its own from a thread of
// its own. It also answers for the session's org.a11y.Bus, naming the same bus as the
// accessibility bus.
class Application {
 public:
  // With `cache`, the application also keeps an object cache of its elements. With `direct`, it
  // names an address of its own: kOwnServer serves its elements there as on the bus, any other
  // text is told as it stands.
  static constexpr const char* kOwnServer = "own";
  Application(std::string address, std::vector<Element> elements, bool cache = false, std::string direct = {})
      : address_(std::move(address)), elements_(std::move(elements)), cache_(cache), direct_(std::move(direct)) {
    thread_ = std::thread([this] { serve(); });
    std::unique_lock lock(mutex_);
    started_.wait(lock, [this] { return ready_; });
  }
  ~Application() {
    g_main_loop_quit(loop_);
    thread_.join();
  }
  a11y::ObjectRef element(int index) const { return {unique_name_, "/t/" + std::to_string(index)}; }
  // How many calls of each method the application has answered.
  int calls(const std::string& method) const {
    std::lock_guard lock(mutex_);
    auto found = calls_.find(method);
    return found == calls_.end() ? 0 : found->second;
  }
  bool connected() const { return !unique_name_.empty(); }
  int all_calls() const {
    std::lock_guard lock(mutex_);
    int total = 0;
    for (const auto& [method, count] : calls_) total += count;
    return total;
  }
  // Calls answered on connections straight to the application, not through the bus.
  int direct_calls() const {
    std::lock_guard lock(mutex_);
    return direct_calls_;
  }

 private:
  void serve() {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kInterfaces, nullptr);
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address_.c_str(), GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (connection) {
      static const GDBusInterfaceVTable vtable = {&Application::method, &Application::property, nullptr, {}};
      info_ = info;
      bus_connection_ = connection;
      serve_elements(connection);
      if (!direct_.empty())
        g_dbus_connection_register_object(connection, "/org/a11y/atspi/accessible/root",
                                          g_dbus_node_info_lookup_interface(info, "org.a11y.atspi.Application"), &vtable, this,
                                          nullptr, nullptr);
      if (direct_ == kOwnServer) start_server();
      g_dbus_connection_register_object(connection, "/org/a11y/bus", g_dbus_node_info_lookup_interface(info, "org.a11y.Bus"),
                                        &vtable, this, nullptr, nullptr);
      GVariant* owned = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                    "RequestName", g_variant_new("(su)", "org.a11y.Bus", 4u), nullptr,
                                                    G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (owned) g_variant_unref(owned);
      unique_name_ = g_dbus_connection_get_unique_name(connection);
    }
    {
      std::lock_guard lock(mutex_);
      ready_ = true;
    }
    started_.notify_one();
    g_main_loop_run(loop_);
    for (GDBusMethodInvocation* held : held_) g_dbus_method_invocation_return_dbus_error(held, "org.freedesktop.DBus.Error.Failed", "ended");
    if (server_) {
      g_dbus_server_stop(server_);
      g_object_unref(server_);
    }
    for (GDBusConnection* peer : peers_) {
      g_dbus_connection_close_sync(peer, nullptr, nullptr);
      g_object_unref(peer);
    }
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
    if (connection) {
      g_dbus_connection_flush_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    g_dbus_node_info_unref(info);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  void serve_elements(GDBusConnection* connection) {
    static const GDBusInterfaceVTable vtable = {&Application::method, &Application::property, nullptr, {}};
    static const GDBusSubtreeVTable subtree = {nullptr, &Application::introspect, &Application::dispatch, {}};
    g_dbus_connection_register_subtree(connection, "/t", &subtree, G_DBUS_SUBTREE_FLAGS_DISPATCH_TO_UNENUMERATED_NODES, this,
                                       nullptr, nullptr);
    if (cache_)
      g_dbus_connection_register_object(connection, "/org/a11y/atspi/cache",
                                        g_dbus_node_info_lookup_interface(info_, "org.a11y.atspi.Cache"), &vtable, this, nullptr,
                                        nullptr);
  }

  // A server of the application's own, in a private folder, that serves its elements to every
  // client as the bus connection does.
  void start_server() {
    char folder[] = "/tmp/cu-app-XXXXXX";
    if (!::mkdtemp(folder)) return;
    folder_ = folder;
    gchar* guid = g_dbus_generate_guid();
    server_ = g_dbus_server_new_sync(("unix:path=" + folder_ + "/socket").c_str(), G_DBUS_SERVER_FLAGS_NONE, guid, nullptr, nullptr,
                                     nullptr);
    g_free(guid);
    if (!server_) return;
    g_signal_connect(server_, "new-connection", G_CALLBACK(+[](GDBusServer*, GDBusConnection* peer, gpointer data) -> gboolean {
                       auto* self = static_cast<Application*>(data);
                       self->peers_.push_back(G_DBUS_CONNECTION(g_object_ref(peer)));
                       self->serve_elements(peer);
                       return TRUE;
                     }),
                     this);
    g_dbus_server_start(server_);
    direct_ = g_dbus_server_get_client_address(server_);
  }

  static GDBusInterfaceInfo** introspect(GDBusConnection*, const char*, const char*, const char*, gpointer data) {
    auto* self = static_cast<Application*>(data);
    auto** interfaces = g_new0(GDBusInterfaceInfo*, 3);
    interfaces[0] = g_dbus_interface_info_ref(g_dbus_node_info_lookup_interface(self->info_, "org.a11y.atspi.Accessible"));
    interfaces[1] = g_dbus_interface_info_ref(g_dbus_node_info_lookup_interface(self->info_, "org.a11y.atspi.Component"));
    return interfaces;
  }
  static const GDBusInterfaceVTable* dispatch(GDBusConnection*, const char*, const char*, const char*, const char*,
                                              gpointer* out_data, gpointer data) {
    static const GDBusInterfaceVTable vtable = {&Application::method, &Application::property, nullptr, {}};
    *out_data = data;
    return &vtable;
  }

  const Element* find(const char* path) const {
    std::string node = std::filesystem::path(path).filename().string();
    int index = std::atoi(node.c_str());
    if (index < 0 || index >= static_cast<int>(elements_.size()) || std::to_string(index) != node) return nullptr;
    return &elements_[index];
  }

  static void method(GDBusConnection* connection, const char*, const char* path, const char* interface, const char* name, GVariant*,
                     GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<Application*>(data);
    std::string method = name;
    {
      std::lock_guard lock(self->mutex_);
      ++self->calls_[method];
      if (connection != self->bus_connection_) ++self->direct_calls_;
    }
    if (std::string(interface) == "org.a11y.atspi.Application") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", self->direct_.c_str()));
      return;
    }
    if (std::string(interface) == "org.a11y.Bus") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", self->address_.c_str()));
      return;
    }
    if (std::string(interface) == "org.a11y.atspi.Cache") {
      g_dbus_method_invocation_return_value(invocation, self->cache_items());
      return;
    }
    const Element* element = self->find(path);
    if (!element || element->kind == Element::Kind::Gone) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownObject", "no such element");
      return;
    }
    if (method == "GetRoleName") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", element->role.c_str()));
    } else if (method == "GetState") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@au)", states_of(*element)));
    } else if (method == "GetChildren") {
      if (element->kind == Element::Kind::Silent) {
        self->held_.push_back(invocation);  // never answered while the application runs
        return;
      }
      GVariantBuilder children;
      g_variant_builder_init(&children, G_VARIANT_TYPE("a(so)"));
      for (int child : element->children)
        g_variant_builder_add(&children, "(so)", self->unique_name_.c_str(), ("/t/" + std::to_string(child)).c_str());
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(so))", &children));
    } else if (method == "GetExtents") {
      int index = static_cast<int>(element - self->elements_.data());
      g_dbus_method_invocation_return_value(invocation, g_variant_new("((iiii))", 10 + index % 700, 10 + index / 700, 20, 20));
    } else {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", name);
    }
  }

  static GVariant* states_of(const Element& element) {
    std::uint64_t states = 1ull << ATSPI_STATE_ENABLED | 1ull << ATSPI_STATE_SENSITIVE | 1ull << ATSPI_STATE_VISIBLE;
    if (element.showing) states |= 1ull << ATSPI_STATE_SHOWING;
    GVariantBuilder words;
    g_variant_builder_init(&words, G_VARIANT_TYPE("au"));
    g_variant_builder_add(&words, "u", static_cast<guint32>(states));
    g_variant_builder_add(&words, "u", static_cast<guint32>(states >> 32));
    return g_variant_builder_end(&words);
  }

  // The cache's items: each cached element with its parent (the first that lists it), its place
  // there, its child count and a role number of its own for each role name.
  GVariant* cache_items() const {
    std::vector<std::string> roles;
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("a((so)(so)(so)iiassusau)"));
    for (std::size_t i = 0; i < elements_.size(); ++i) {
      const Element& element = elements_[i];
      if (!element.cached || element.kind == Element::Kind::Gone) continue;
      std::string parent = element.taken_from >= 0 ? "/t/" + std::to_string(element.taken_from) : "/t/root";
      int place = element.taken_from >= 0 ? -1 : 0;
      for (std::size_t j = 0; j < elements_.size() && parent == "/t/root"; ++j) {
        const auto& children = elements_[j].children;
        if (auto at = std::find(children.begin(), children.end(), static_cast<int>(i)); at != children.end() && j != i) {
          parent = "/t/" + std::to_string(j);
          place = static_cast<int>(at - children.begin());
        }
      }
      auto role = std::find(roles.begin(), roles.end(), element.role);
      if (role == roles.end()) role = roles.insert(roles.end(), element.role);
      const char* name = unique_name_.c_str();
      g_variant_builder_add(&items, "((so)(so)(so)ii@assu&s@au)", name, ("/t/" + std::to_string(i)).c_str(), name, "/t/root", name,
                            parent.c_str(), place, static_cast<int>(element.children.size()), g_variant_new_strv(nullptr, 0),
                            element.name.c_str(), static_cast<guint32>(role - roles.begin()), "", states_of(element));
    }
    return g_variant_new("(a((so)(so)(so)iiassusau))", &items);
  }

  static GVariant* property(GDBusConnection*, const char*, const char* path, const char*, const char* name, GError** error,
                            gpointer data) {
    const Element* element = static_cast<Application*>(data)->find(path);
    if (!element || element->kind == Element::Kind::Gone) {
      g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, "no such element");
      return nullptr;
    }
    if (std::string(name) == "Name") return g_variant_new_string(element->name.c_str());
    return g_variant_new_int32(static_cast<gint32>(element->children.size()));
  }

  std::string address_;
  std::vector<Element> elements_;
  bool cache_ = false;
  std::string direct_;
  std::string folder_;
  GDBusServer* server_ = nullptr;
  GDBusConnection* bus_connection_ = nullptr;
  std::vector<GDBusConnection*> peers_;
  int direct_calls_ = 0;
  std::map<std::string, int> calls_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable started_;
  bool ready_ = false;
  GMainLoop* loop_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  std::string unique_name_;
  std::vector<GDBusMethodInvocation*> held_;
};

class Tree : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char folder_template[] = "/tmp/cu-tree-XXXXXX";
    folder = new std::filesystem::path(::mkdtemp(folder_template));
    address = new std::string("unix:path=" + (*folder / "bus").string());
    daemon = new Process({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + *address});
    until([]() -> std::optional<json> { return std::filesystem::exists(*folder / "bus") ? std::optional<json>(true) : std::nullopt; });
    // The helper's code finds the accessibility bus through the session bus: this one.
    setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
    unsetenv("AT_SPI_BUS_ADDRESS");
  }
  static void TearDownTestSuite() {
    delete daemon;
    std::filesystem::remove_all(*folder);
    delete address;
    delete folder;
  }

  // The walk's and the outline's view of an application made of `elements`, /t/0 the window.
  struct Seen {
    std::vector<a11y::Node> nodes;
    bool cut = false;
    a11y::Outline outline;
    int basics_asked = 0;    // GetState calls: elements read one by one
    int children_asked = 0;  // GetChildren calls
  };
  Seen see(std::vector<Element> elements, int max_nodes = 400, bool cache = false) {
    Application app(*address, std::move(elements), cache);
    EXPECT_TRUE(app.connected());
    std::string error;
    auto bus = holder_.get(error);
    EXPECT_TRUE(bus) << error;
    if (!bus) return {};
    Seen seen;
    auto deadline = std::chrono::steady_clock::now() + 60s;
    seen.nodes = a11y::walk(*bus, app.element(0), {max_nodes * 6, 48, true, a11y::Extents::All}, deadline, nullptr, &seen.cut);
    seen.outline = a11y::outline(*bus, refs_, app.element(0), {{0, 0, 1600, 1200}, 1, 1, max_nodes}, deadline);
    seen.basics_asked = app.calls("GetState");
    seen.children_asked = app.calls("GetChildren");
    return seen;
  }
  static int count(const json& node) {
    int total = node.is_null() ? 0 : 1;
    for (const json& child : node.value("children", json::array())) total += count(child);
    return total;
  }
  // The outline without its refs, which name each application's elements apart.
  static json without_refs(json node) {
    node.erase("ref");
    if (node.contains("children"))
      for (json& child : node["children"]) child = without_refs(child);
    return node;
  }
  static std::vector<std::string> names(const json& node) {
    std::vector<std::string> found;
    if (node.contains("name")) found.push_back(node["name"]);
    for (const json& child : node.value("children", json::array())) {
      auto more = names(child);
      found.insert(found.end(), more.begin(), more.end());
    }
    return found;
  }

  static std::filesystem::path* folder;
  static std::string* address;
  static Process* daemon;
  a11y::BusHolder holder_;
  a11y::Refs refs_;
};

std::filesystem::path* Tree::folder;
std::string* Tree::address;
Process* Tree::daemon;

TEST_F(Tree, EachElementIsReadOnceWhateverItsApplicationLists) {
  // The second button lists the window and itself among its children, the third lists the second.
  Seen seen = see({{"frame", "Window", {1, 2}}, {"push button", "One", {0, 1, 2}}, {"push button", "Two", {1, 1}}});
  EXPECT_EQ(seen.nodes.size(), 3u);
  EXPECT_FALSE(seen.cut);
  EXPECT_EQ(names(seen.outline.root), (std::vector<std::string>{"Window", "One", "Two"}));
  EXPECT_EQ(seen.outline.nodes, 3);
  EXPECT_FALSE(seen.outline.truncated);
}

TEST_F(Tree, AWalkCutByItsBudgetSaysSo) {
  // 650 elements off the screen come first, then 50 that show: the walk's budget of six times
  // the outline's ends among the first, and the outline would hold the window alone.
  std::vector<Element> elements{{"frame", "Window"}};
  for (int i = 1; i <= 700; ++i) {
    elements[0].children.push_back(i);
    elements.push_back({"push button", "Button " + std::to_string(i), {}, i > 650});
  }
  Seen seen = see(elements, 100);
  EXPECT_EQ(seen.nodes.size(), 600u);
  EXPECT_TRUE(seen.cut);
  EXPECT_EQ(count(seen.outline.root), seen.outline.nodes);
  EXPECT_LE(seen.outline.nodes, 100);
  EXPECT_TRUE(seen.outline.truncated) << "elements were left unread: " << seen.outline.root.dump();
}

TEST_F(Tree, AWalkCutByItsDepthSaysSo) {
  std::vector<Element> elements;
  for (int i = 0; i < 60; ++i) elements.push_back({"panel", "Level " + std::to_string(i), {i + 1}});
  elements.back().children.clear();
  Seen seen = see(elements);
  EXPECT_EQ(seen.nodes.size(), 49u);  // the window and 48 levels below it
  EXPECT_TRUE(seen.cut);
  EXPECT_TRUE(seen.outline.truncated);

  // A tree exactly as deep as the limit is read whole.
  elements.resize(49);
  elements.back().children.clear();
  Seen whole = see(elements);
  EXPECT_EQ(whole.nodes.size(), 49u);
  EXPECT_FALSE(whole.cut);
  EXPECT_FALSE(whole.outline.truncated);
}

TEST_F(Tree, GoneAndSilentElementsCostTheirOwnPlaceOnly) {
  std::vector<Element> elements = {
      {"frame", "Window", {1, 2, 3}},
      {"push button", "Gone", {}, true, Element::Kind::Gone},
      {"panel", "Silent", {4}, true, Element::Kind::Silent},
      {"push button", "Three"},
      {"push button", "Under the silent one"},
  };
  auto start = std::chrono::steady_clock::now();
  Seen seen = see(elements);
  // Each call has a limit of its own: the walk and the outline end long before their deadline.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  std::vector<std::string> shown = names(seen.outline.root);
  EXPECT_EQ(shown, (std::vector<std::string>{"Window", "Silent", "Three"}));
  EXPECT_TRUE(seen.cut) << "the silent element's children were never read";
  EXPECT_TRUE(seen.outline.truncated);
}

TEST_F(Tree, AnApplicationsCacheGivesTheSameTreeForFarFewerCalls) {
  // A window with a panel of buttons, a button off the screen with children of its own, and a
  // label; then the same with elements the cache does not hold, whose parents are read by asking.
  std::vector<Element> elements = {
      {"frame", "Window", {1, 5, 6}},
      {"panel", "", {2, 3, 4}},
      {"push button", "One"},
      {"push button", "Two"},
      {"check box", "Three"},
      {"push button", "Hidden", {7}, false},
      {"label", "Status"},
      {"push button", "Under the hidden one"},
  };
  // A popup the panel held once: the cache still names the panel its parent, at no place in it.
  Element popup{"menu", "Taken out"};
  popup.taken_from = 1;
  elements.push_back(popup);
  struct Case {
    const char* what;
    std::vector<int> uncached;
    bool asks_children;
  };
  const Case cases[] = {
      {"every element cached", {}, false},
      {"a button the cache lacks", {3}, true},
      {"a panel the cache lacks", {1}, true},
      {"the label and a button under the panel", {6, 4}, true},
  };
  Seen asked = see(elements);
  ASSERT_EQ(names(asked.outline.root), (std::vector<std::string>{"Window", "One", "Two", "Three", "Status"}));
  for (const Case& c : cases) {
    std::vector<Element> partly = elements;
    for (int index : c.uncached) partly[index].cached = false;
    Seen read = see(partly, 400, true);
    EXPECT_EQ(without_refs(read.outline.root), without_refs(asked.outline.root)) << c.what;
    EXPECT_EQ(read.outline.nodes, asked.outline.nodes) << c.what;
    EXPECT_EQ(read.outline.truncated, asked.outline.truncated) << c.what;
    EXPECT_EQ(read.nodes.size(), asked.nodes.size()) << c.what;
    // Only what the cache lacks is read element by element.
    EXPECT_EQ(read.basics_asked, 2 * static_cast<int>(c.uncached.size())) << c.what;
    EXPECT_EQ(read.children_asked > 0, c.asks_children) << c.what;
  }
}

TEST_F(Tree, BudgetsAndDepthLimitsHoldWithTheCache) {
  std::vector<Element> wide{{"frame", "Window"}};
  for (int i = 1; i <= 700; ++i) {
    wide[0].children.push_back(i);
    wide.push_back({"push button", "Button " + std::to_string(i), {}, i > 650});
  }
  Seen cut = see(wide, 100, true);
  EXPECT_EQ(cut.nodes.size(), 600u);
  EXPECT_TRUE(cut.cut);
  EXPECT_TRUE(cut.outline.truncated);
  EXPECT_EQ(cut.basics_asked, 0);

  std::vector<Element> deep;
  for (int i = 0; i < 60; ++i) deep.push_back({"panel", "Level " + std::to_string(i), {i + 1}});
  deep.back().children.clear();
  Seen deepest = see(deep, 400, true);
  EXPECT_EQ(deepest.nodes.size(), 49u);
  EXPECT_TRUE(deepest.cut);
  deep.resize(49);
  deep.back().children.clear();
  Seen whole = see(deep, 400, true);
  EXPECT_EQ(whole.nodes.size(), 49u);
  EXPECT_FALSE(whole.cut);
}

TEST_F(Tree, AnApplicationThatServesItsObjectsItselfIsAskedStraight) {
  std::vector<Element> elements = {
      {"frame", "Window", {1, 2}},
      {"push button", "One"},
      {"panel", "", {3, 4}},
      {"check box", "Two"},
      {"panel", "Silent", {}, true, Element::Kind::Silent},
  };
  elements[3].cached = false;  // read by asking
  elements[4].cached = false;
  Application app(*address, elements, true, Application::kOwnServer);
  std::string error;
  auto bus = holder_.get(error);
  ASSERT_TRUE(bus) << error;
  auto deadline = std::chrono::steady_clock::now() + 60s;
  // The helper knows an application's process before it reads its windows.
  ASSERT_GT(a11y::pid_of(*bus, app.element(0), deadline), 0);
  // The first walk learns the address beside the cache, over the bus, and asks the rest straight.
  a11y::Outline first = a11y::outline(*bus, refs_, app.element(0), {{0, 0, 1600, 1200}, 1, 1, 400}, deadline);
  EXPECT_EQ(app.calls("GetApplicationBusAddress"), 1);
  EXPECT_GT(app.direct_calls(), 0);
  int before = app.all_calls(), before_direct = app.direct_calls();
  a11y::Outline second = a11y::outline(*bus, refs_, app.element(0), {{0, 0, 1600, 1200}, 1, 1, 400}, deadline);
  EXPECT_EQ(second.root, first.root);
  EXPECT_EQ(names(second.root), (std::vector<std::string>{"Window", "One", "Two", "Silent"}));
  EXPECT_TRUE(second.truncated) << "the silent element's children were never read";
  EXPECT_GT(app.all_calls(), before);
  EXPECT_EQ(app.direct_calls() - before_direct, app.all_calls() - before) << "every call of the second walk went straight";
}

TEST_F(Tree, OnlyTheApplicationsOwnSocketOfThisMachineIsUsed) {
  std::vector<Element> elements = {{"frame", "Window", {1}}, {"push button", "One"}};
  std::string ran = (*folder / "ran").string();
  // A program to start, another machine, and a socket of this machine that another process
  // (the bus itself) listens on.
  const std::vector<std::string> told = {"unixexec:path=/usr/bin/touch,argv1=" + ran, "tcp:host=127.0.0.1,port=9",
                                         *address, "nonsense"};
  for (const std::string& direct : told) {
    SCOPED_TRACE(direct);
    Application app(*address, elements, true, direct);
    std::string error;
    auto bus = holder_.get(error);
    ASSERT_TRUE(bus) << error;
    auto deadline = std::chrono::steady_clock::now() + 60s;
    ASSERT_GT(a11y::pid_of(*bus, app.element(0), deadline), 0);
    for (int walk = 0; walk < 2; ++walk) {
      a11y::Outline read = a11y::outline(*bus, refs_, app.element(0), {{0, 0, 1600, 1200}, 1, 1, 400}, deadline);
      EXPECT_EQ(names(read.root), (std::vector<std::string>{"Window", "One"})) << "walk " << walk;
    }
    EXPECT_EQ(app.calls("GetApplicationBusAddress"), 1);
    EXPECT_EQ(app.direct_calls(), 0);
    EXPECT_FALSE(std::filesystem::exists(ran));
  }
}

}  // namespace
}  // namespace helper_test
