#pragma once
// Reading the accessibility tree: applications, their windows, elements, their text and
// actions. Every operation stops at its deadline; an element that no longer exists, or an
// application that does not answer, reads as absent.

#include <atspi/atspi-constants.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "a11y/batch.hpp"
#include "geometry.hpp"

namespace computer_use::a11y {

struct Node {
  ObjectRef object;
  std::string role;  // AT-SPI's role name: "push button", "check box", "text", ...
  std::string name;
  std::uint64_t states = 0;
  std::optional<Rect> extents;  // on the screen
  int parent = -1;              // index in the walk's nodes
  std::vector<int> children;    // indices, in the element's own order
  bool read = false;            // false when the application did not answer for it
  std::optional<std::string> text;  // typed text, when the walk reads it
  std::optional<double> value;      // the current value, when the walk reads it

  bool has(AtspiStateType state) const { return (states >> static_cast<int>(state)) & 1; }
};

struct Application {
  ObjectRef root;
  std::int64_t pid = 0;
};

// The applications registered on the accessibility bus.
std::vector<Application> applications(Bus& bus, Clock::time_point deadline);
// The process of the application that owns an accessible object; 0 when it cannot be told.
std::int64_t pid_of(Bus& bus, const ObjectRef& object, Clock::time_point deadline);

// The object's role, name, states and extents; nothing of its children. `answered`, when given,
// tells an object that is gone (its application said so) from an application that said nothing.
std::optional<Node> describe(Bus& bus, const ObjectRef& object, Clock::time_point deadline, bool* answered = nullptr);
// The children of an object, each described.
std::vector<Node> describe_children(Bus& bus, const ObjectRef& parent, Clock::time_point deadline);
// The same for several objects at once, in their order.
std::vector<std::vector<Node>> describe_children(Bus& bus, const std::vector<ObjectRef>& parents, Clock::time_point deadline);

// Which elements of a walk have their place on screen read: asking costs a GTK application a
// round trip to the X server, as much as the rest of an element together.
enum class Extents {
  All,       // every element that shows
  Elements,  // every element that shows but the layout containers an outline leaves out
  None,
};

struct WalkLimits {
  int max_nodes = 2000;
  int max_depth = 48;
  bool showing_only = true;  // the subtrees of elements not on screen are not entered
  Extents extents = Extents::All;
  int text_chars = 0;   // the typed text of text elements that show, up to this many characters
  bool values = false;  // the current values of sliders, spin buttons and the like that show
  // Roles, names, states and children are taken from the application's object cache, in one
  // call, where it has one that agrees with the element's own child count; only what the cache
  // does not hold (places, text, values) is asked element by element.
  bool use_cache = true;
};
// The tree under `root` (nodes[0]), breadth of every level in flight at once. Each element is
// read once: one that an application lists again (a child that is its own ancestor, or listed
// twice) is left out. `cut`, when given, tells a walk that left elements unread: the node budget
// or the depth ran out, or the deadline came first.
std::vector<Node> walk(Bus& bus, const ObjectRef& root, const WalkLimits& limits, Clock::time_point deadline,
                       bool* answered = nullptr, bool* cut = nullptr);

// The deepest element under the screen point, starting from `root`.
std::optional<ObjectRef> element_at(Bus& bus, const ObjectRef& root, int x, int y, Clock::time_point deadline);

// The element's text (its Text interface), at most `max_chars` characters; absent when it has none.
std::optional<std::string> text(Bus& bus, const ObjectRef& object, int max_chars, Clock::time_point deadline);
// The element's current value (its Value interface), if any.
std::optional<double> value(Bus& bus, const ObjectRef& object, Clock::time_point deadline);

// Carries out the element's own action for a press (click, press, activate, toggle, ...). False
// when it offers none or refuses.
bool press(Bus& bus, const ObjectRef& object, Clock::time_point deadline);
bool grab_focus(Bus& bus, const ObjectRef& object, Clock::time_point deadline);

// An unnamed panel, filler, viewport and the like: it only arranges its children.
bool is_layout_container(const Node& node);

// Roles whose elements hold typed text.
bool is_text_role(const std::string& role);
// Roles whose elements hold a number (their Value interface).
bool is_value_role(const std::string& role);
// Roles that hold a secret: their text is never read.
bool is_secret_role(const std::string& role);

}  // namespace computer_use::a11y
