#pragma once
// What the computer-use helper has reported about applications, windows, accessibility roots and
// looks (one observation of a window: its frame, an image of it, an outline of its elements).
// The companion asks it which process a command names and where on the screen a pointer action
// lands. Fed only from successful helper results; at most 64 looks are kept, the oldest going
// first; nothing else is ever removed. Not thread-safe: the companion guards it with its mutex.

#include <cstdint>
#include <deque>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace corvanta::computer_companion {

using json = nlohmann::json;

struct Rect {
  double x = 0, y = 0, w = 0, h = 0;

  // Needs numeric "x" and "y"; "w" and "h" default to 0 and never go below it.
  static std::optional<Rect> from_value(const json& value);
  bool operator==(const Rect&) const = default;
};

struct AppInfo {
  std::string app_name;
  std::optional<std::string> bundle_id;
};

struct LookRecord {
  std::int64_t pid = 0;
  Rect frame;
  double image_width = 1;
  double image_height = 1;
  std::map<std::string, Rect> refs;  // in the coordinates of the look's image
};

// One place the agent cursor is to be shown, in screen points.
struct PointerTarget {
  bool press = false;
  double x = 0, y = 0;
};

class ObservationCache {
 public:
  static constexpr std::size_t look_limit = 64;

  // Learns from the result of a successful helper command; `pid` is the process an
  // app-targeted command named, which wins over the one its result reports.
  void absorb(const std::string& command, const json& result, std::optional<std::int64_t> pid);
  // The process that a command's arguments name, first hit wins.
  std::optional<std::int64_t> resolve_pid(const json& args) const;
  std::optional<AppInfo> app(std::int64_t pid) const;
  // Absent or empty name and bundle id keep what an earlier report said.
  void remember_app(std::int64_t pid, const std::optional<std::string>& name,
                    const std::optional<std::string>& bundle_id);
  void remember_root(const json& description);
  // The screen points of the actions of an "act" or "actBatch" request, in action order.
  std::vector<PointerTarget> pointer_targets(const json& args) const;

  const std::map<std::int64_t, AppInfo>& apps() const { return apps_; }
  const std::map<std::int64_t, std::int64_t>& windows() const { return windows_; }
  const std::map<std::string, std::int64_t>& roots() const { return roots_; }
  const std::map<std::string, LookRecord>& looks() const { return looks_; }
  const std::deque<std::string>& look_order() const { return look_order_; }

 private:
  void absorb_look(const json& result, std::optional<std::int64_t> pid);
  std::optional<std::int64_t> resolve_own(const json& args) const;

  std::map<std::int64_t, AppInfo> apps_;
  std::map<std::int64_t, std::int64_t> windows_;
  std::map<std::string, std::int64_t> roots_;
  std::map<std::string, LookRecord> looks_;
  std::deque<std::string> look_order_;
};

// Fills `refs` from an outline, depth first with each node before its children; a later node
// with the same ref overwrites an earlier one.
void collect_rects(const json& node, std::map<std::string, Rect>& refs);

}  // namespace corvanta::computer_companion
