#pragma once
// A look's outline: the elements of a window that are on screen, as a tree of
// {ref, role, name, rect, children} with rectangles in the look's image pixels. Unnamed layout
// containers (panels, fillers, viewports) are left out and their children take their place; the
// outline holds at most `max_nodes` elements, the ones nearest the window's top level first.

#include <nlohmann/json.hpp>

#include "a11y/refs.hpp"
#include "a11y/tree.hpp"

namespace computer_use::a11y {

struct OutlineOptions {
  Rect frame;                   // the window on the screen
  double scale_x = 1, scale_y = 1;  // image pixels per screen pixel
  int max_nodes = 400;
  bool use_cache = true;  // see WalkLimits
};

struct Outline {
  nlohmann::json root;  // null when the window's tree could not be read
  int nodes = 0;
  bool truncated = false;
};

Outline outline(Bus& bus, Refs& refs, const ObjectRef& window, const OutlineOptions& options,
                Clock::time_point deadline);

}  // namespace computer_use::a11y
