#pragma once
// The looks handed out: each id names one observation of one window, with the frame and image
// size that map the look's image pixels back to the screen. The last 64 are kept.

#include <xcb/xcb.h>

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "geometry.hpp"

namespace computer_use {

struct LookRecord {
  std::string id;
  xcb_window_t window = 0;
  std::int64_t pid = 0;
  Rect frame;  // the window on the screen when it was looked at
  int image_width = 0, image_height = 0;

  // A point of the image on the screen.
  std::pair<double, double> to_screen(double x, double y) const {
    return {frame.x + x * frame.w / image_width, frame.y + y * frame.h / image_height};
  }
};

class Looks {
 public:
  Looks();
  // A new id, never handed out before, also not by an earlier helper process.
  std::string next_id();
  void remember(LookRecord look);
  std::optional<LookRecord> find(const std::string& id) const;

 private:
  mutable std::mutex mutex_;
  std::string prefix_;
  unsigned long long next_ = 1;
  std::map<std::string, LookRecord> looks_;
  std::deque<std::string> order_;
};

}  // namespace computer_use
