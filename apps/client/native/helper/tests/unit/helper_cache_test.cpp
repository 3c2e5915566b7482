// An application's object cache read straight from its GetItems answer.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "a11y/cache.hpp"
#include "a11y/wire.hpp"

namespace computer_use::a11y {
namespace {

using CacheReply = std::unique_ptr<DBusMessage, decltype(&dbus_message_unref)>;

// A GetItems answer whose body is the GVariant text `body`.
CacheReply cache_reply_of(const char* body) {
  // The request gets serial 1 before the reply is built from it, so the reply has a real call to
  // answer.
  CacheReply request(method_call(":1.7", "/org/a11y/atspi/cache", "org.a11y.atspi.Cache", "GetItems", nullptr), &dbus_message_unref);
  dbus_message_set_serial(request.get(), 1);
  CacheReply reply(dbus_message_new_method_return(request.get()), &dbus_message_unref);
  // g_variant_ref_sink takes ownership of the floating parse result, which is null when the text
  // does not parse; the unref below drops it after its arguments are appended.
  GVariant* value = g_variant_ref_sink(g_variant_parse(nullptr, body, nullptr, nullptr, nullptr));
  EXPECT_NE(value, nullptr) << body;
  if (value) EXPECT_TRUE(append_arguments(reply.get(), value));
  if (value) g_variant_unref(value);
  return reply;
}

// An item: object, application, parent, index in parent, child count, interfaces, name, role,
// description, states.
std::string item(const char* bus, const char* path, const char* parent_bus, const char* parent, int index, int children,
                 const char* name, int role, const char* states) {
  char text[512];
  // Each item's application is its own bus at the root path, and its interfaces and description
  // are fixed. Longer names than these would be cut at the 512-byte buffer.
  std::snprintf(text, sizeof text,
                "(('%s', objectpath '%s'), ('%s', objectpath '/org/a11y/atspi/accessible/root'), ('%s', objectpath '%s'), %d, %d, "
                "['org.a11y.atspi.Accessible'], '%s', uint32 %d, 'about it', %s)",
                bus, path, bus, parent_bus, parent, index, children, name, role, states);
  return text;
}

TEST(Cache, ItemsGiveNamesRolesStatesAndChildrenInTheirPlaces) {
  // Six items are given. /a/3 lives on :1.9, so only five are kept. /a/5 names a parent on :1.9,
  // so it joins no child list. /a/9 sits at place -1 under /a/1.
  std::string body = "([" + item(":1.7", "/a/1", ":1.7", "/a/0", 0, 3, "Window", 23, "[uint32 0x10, 0x2]") + ", " +
                     item(":1.7", "/a/4", ":1.7", "/a/1", 2, 0, "Läuft ✓", 62, "@au []") + ", " +
                     item(":1.7", "/a/2", ":1.7", "/a/1", 0, 0, "", 43, "[uint32 1, 2, 3]") + ", " +
                     item(":1.7", "/a/9", ":1.7", "/a/1", -1, 0, "menu", 33, "@au []") + ", " +
                     item(":1.9", "/a/3", ":1.7", "/a/1", 1, 0, "elsewhere", 43, "@au []") + ", " +
                     item(":1.7", "/a/5", ":1.9", "/a/1", 0, 0, "orphan", 43, "@au []") + "],)";
  CacheReply answer = cache_reply_of(body.c_str());
  auto cache = parse_cache_items(answer.get(), ":1.7");
  ASSERT_EQ(cache.size(), 5u);  // the object of another application is not among them
  const Cached& window = cache.at("/a/1");
  EXPECT_EQ(window.name, "Window");
  EXPECT_EQ(window.role, 23u);
  // The first state word fills the low 32 bits and the second the high ones: 0x10 | 2<<32.
  EXPECT_EQ(window.states, 0x10u | (std::uint64_t{2} << 32));
  EXPECT_EQ(window.child_count, 3);
  using Children = std::vector<std::pair<int, std::string>>;
  // The children are ordered by place (-1, 0, 2), not by the order the items came in.
  EXPECT_EQ(window.children, (Children{{-1, "/a/9"}, {0, "/a/2"}, {2, "/a/4"}}));
  EXPECT_EQ(cache.at("/a/4").name, "Läuft ✓");
  EXPECT_EQ(cache.at("/a/4").states, 0u);
  // Three words are given, and the third, 3, is dropped.
  EXPECT_EQ(cache.at("/a/2").states, 1u | (std::uint64_t{2} << 32));  // two words at most
  EXPECT_TRUE(cache.at("/a/5").children.empty());
  EXPECT_FALSE(holds_every_child(window));  // its child at place 1 lives in another application
}

TEST(Cache, AnswersOfAnotherShapeGiveNoCache) {
  // The bodies are an array of the wrong element type, an item with an array of references where
  // the index and child count belong, and an answer with no argument at all.
  for (const char* body : {"(@a(so) [],)", "([(('x', objectpath '/a'), ('x', objectpath '/a'), ('x', objectpath '/a'), "
                                           "[('x', objectpath '/b')], ['i'], 'n', uint32 1, 'd', @au [])],)",
                           "()"}) {
    SCOPED_TRACE(body);
    CacheReply answer = cache_reply_of(body);
    EXPECT_TRUE(parse_cache_items(answer.get(), "x").empty());
  }
  EXPECT_TRUE(parse_cache_items(nullptr, "x").empty());
  // An array of the right shape but with no items also gives no cache.
  CacheReply empty = cache_reply_of("(@a((so)(so)(so)iiassusau) [],)");
  EXPECT_TRUE(parse_cache_items(empty.get(), ":1.7").empty());
}

TEST(Cache, EveryChildInItsOwnPlaceIsWhatHoldsThemAll) {
  struct Case {
    int child_count;
    std::vector<std::pair<int, std::string>> children;
    bool holds;
  };
  // Place -1 does not count toward child_count. A duplicated place, a gap (0 and 2 for two
  // children), a missing place or a negative count all fail. A count of 0 with no children holds.
  const std::vector<Case> cases = {
      {0, {}, true},
      {2, {{0, "/a"}, {1, "/b"}}, true},
      {2, {{-1, "/x"}, {0, "/a"}, {1, "/b"}}, true},
      {2, {{0, "/a"}}, false},
      {2, {{0, "/a"}, {2, "/b"}}, false},
      {1, {{0, "/a"}, {0, "/b"}}, false},
      {-1, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.child_count);
    // Only the count and the children vary; name, role and states are empty or zero.
    Cached item{"", 0, 0, c.child_count, c.children};
    EXPECT_EQ(holds_every_child(item), c.holds);
  }
}

}  // namespace
}  // namespace computer_use::a11y
