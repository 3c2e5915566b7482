/*
 * Integer rectangles with half-open edges, used for overlap, hit tests and JSON output.
 */
#pragma once
// Rectangles in whole pixels: on X11 a screen point is a pixel.

#include <algorithm>
#include <nlohmann/json.hpp>

namespace computer_use {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;

  bool empty() const { return w <= 0 || h <= 0; }
  // Half-open: a point on the right or bottom edge is outside.
  bool contains(double px, double py) const { return px >= x && py >= y && px < x + w && py < y + h; }
  bool operator==(const Rect&) const = default;

  Rect intersection(const Rect& other) const {
    int left = std::max(x, other.x), top = std::max(y, other.y);
    int right = std::min(x + w, other.x + other.w), bottom = std::min(y + h, other.y + other.h);
    // Rectangles that only touch or do not meet give an empty rectangle; for example, {0,0,10,10}
    // and {10,0,5,5} share no area.
    if (right <= left || bottom <= top) return {};
    return {left, top, right - left, bottom - top};
  }
  // The area is widened to long long so that large sizes do not overflow int.
  long long area() const { return empty() ? 0 : static_cast<long long>(w) * h; }
};

inline nlohmann::json rect_json(const Rect& rect) {
  return {{"h", rect.h}, {"w", rect.w}, {"x", rect.x}, {"y", rect.y}};
}

}  // namespace computer_use
