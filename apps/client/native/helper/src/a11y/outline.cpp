#include "a11y/outline.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <functional>

namespace computer_use::a11y {

namespace {

using nlohmann::json;

constexpr int kValueChars = 200;

struct StateName {
  AtspiStateType state;
  const char* name;
};
constexpr std::array<StateName, 8> kShownStates = {{
    {ATSPI_STATE_CHECKED, "checked"},   {ATSPI_STATE_INDETERMINATE, "mixed"},  {ATSPI_STATE_PRESSED, "pressed"},
    {ATSPI_STATE_SELECTED, "selected"}, {ATSPI_STATE_EXPANDED, "expanded"},    {ATSPI_STATE_FOCUSED, "focused"},
    {ATSPI_STATE_EDITABLE, "editable"}, {ATSPI_STATE_MODAL, "modal"},
}};

// An element of the outline: a node of the walk, with the outline children that stand in for
// its own (layout containers replaced by their children).
struct Kept {
  int node;
  std::vector<int> children;  // indices into the kept list
};

}  // namespace

Outline outline(Bus& bus, Refs& refs, const ObjectRef& window, const OutlineOptions& options,
                Clock::time_point deadline) {
  Outline result;
  WalkLimits limits{std::clamp(options.max_nodes * 6, 600, 6000), 48, true, Extents::Elements, kValueChars, true, options.use_cache};
  bool cut = false;
  std::vector<Node> nodes = walk(bus, window, limits, deadline, nullptr, &cut);
  if (nodes.empty() || !nodes[0].read) return result;
  // Elements the walk could not read are missing from the outline too.
  result.truncated = cut;

  auto on_screen = [&](const Node& node, bool top) {
    if (!node.read || node.has(ATSPI_STATE_DEFUNCT)) return false;
    if (top) return true;
    if (!node.has(ATSPI_STATE_SHOWING)) return false;
    // A layout container's place is not read: its children are judged by their own.
    if (!node.extents) return is_layout_container(node);
    return !node.extents->intersection(options.frame).empty();
  };

  // The elements that show, layout containers dissolved into their children.
  std::vector<Kept> kept;
  std::function<std::vector<int>(int, bool)> keep = [&](int index, bool top) -> std::vector<int> {
    const Node& node = nodes[index];
    if (!on_screen(node, top)) return {};
    std::vector<int> children;
    for (int child : node.children) {
      auto lifted = keep(child, false);
      children.insert(children.end(), lifted.begin(), lifted.end());
    }
    if (!top && is_layout_container(node)) return children;
    kept.push_back({index, std::move(children)});
    return {static_cast<int>(kept.size()) - 1};
  };
  auto top = keep(0, true);
  if (top.empty()) return result;

  // The budget goes to the elements nearest the top level.
  std::vector<bool> chosen(kept.size(), false);
  std::deque<int> queue(top.begin(), top.end());
  int budget = options.max_nodes;
  while (!queue.empty()) {
    int at = queue.front();
    queue.pop_front();
    if (budget == 0) {
      result.truncated = true;
      break;
    }
    chosen[at] = true;
    --budget;
    for (int child : kept[at].children) queue.push_back(child);
  }
  result.nodes = options.max_nodes - budget;

  auto image_rect = [&](const Rect& screen) {
    Rect clipped = screen.intersection(options.frame);
    double x = (clipped.x - options.frame.x) * options.scale_x;
    double y = (clipped.y - options.frame.y) * options.scale_y;
    return json{{"h", std::lround(clipped.h * options.scale_y)},
                {"w", std::lround(clipped.w * options.scale_x)},
                {"x", std::lround(x)},
                {"y", std::lround(y)}};
  };
  std::function<json(int, bool)> emit = [&](int at, bool is_top) {
    const Node& node = nodes[kept[at].node];
    json element = {{"ref", refs.name(node.object)}, {"role", node.role}};
    if (!node.name.empty()) element["name"] = node.name;
    element["rect"] = image_rect(is_top || !node.extents ? options.frame : *node.extents);
    json states = json::array();
    for (const auto& [state, name] : kShownStates)
      if (node.has(state)) states.push_back(name);
    if (!node.has(ATSPI_STATE_ENABLED) && !node.has(ATSPI_STATE_SENSITIVE) && !is_top) states.push_back("disabled");
    if (!states.empty()) element["states"] = states;
    if (node.text) element["value"] = *node.text;
    else if (node.value) element["value"] = *node.value;
    json children = json::array();
    for (int child : kept[at].children)
      if (chosen[child]) children.push_back(emit(child, false));
    if (!children.empty()) element["children"] = std::move(children);
    return element;
  };
  result.root = emit(top.front(), true);
  return result;
}

}  // namespace computer_use::a11y
