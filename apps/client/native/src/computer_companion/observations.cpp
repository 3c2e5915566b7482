#include "computer_companion/observations.hpp"

#include <algorithm>

#include "computer_companion/json_fields.hpp"

namespace corvanta::computer_companion {

namespace {

const json& empty_value() {
  static const json empty;
  return empty;
}

const json& member_or_empty(const json& value, std::string_view key) {
  const json* item = member(value, key);
  return item ? *item : empty_value();
}

// The list a result carries: the result itself when it is an array, else its `key` member.
const json& listed(const json& result, std::string_view key) {
  static const json none = json::array();
  if (result.is_array()) return result;
  const json* list = member(result, key);
  return list && list->is_array() ? *list : none;
}

std::optional<std::int64_t> known(const std::map<std::string, std::int64_t>& map, const json& args,
                                  std::string_view key) {
  auto ref = text_member(args, key);
  if (!ref) return std::nullopt;
  auto found = map.find(*ref);
  if (found == map.end()) return std::nullopt;
  return found->second;
}

}  // namespace

std::optional<Rect> Rect::from_value(const json& value) {
  auto x = number_member(value, "x");
  auto y = number_member(value, "y");
  if (!x || !y) return std::nullopt;
  auto side = [&](std::string_view key) { return std::max(number_member(value, key).value_or(0.0), 0.0); };
  return Rect{*x, *y, side("w"), side("h")};
}

void ObservationCache::remember_app(std::int64_t pid, const std::optional<std::string>& name,
                                    const std::optional<std::string>& bundle_id) {
  AppInfo& info = apps_[pid];
  if (name && !name->empty()) info.app_name = *name;
  if (bundle_id && !bundle_id->empty()) info.bundle_id = *bundle_id;
}

void ObservationCache::remember_root(const json& description) {
  auto pid = signed_member(description, "pid");
  if (!pid) return;
  remember_app(*pid, text_member(description, "appName"), text_member(description, "bundleId"));
  if (auto window = signed_member(description, "windowId")) windows_[*window] = *pid;
  if (auto root = non_empty_text(description, "rootRef")) roots_[*root] = *pid;
  if (auto window_ref = non_empty_text(description, "windowRef")) roots_[*window_ref] = *pid;
}

void ObservationCache::absorb(const std::string& command, const json& result, std::optional<std::int64_t> pid) {
  if (command == "listApps") {
    for (const json& item : listed(result, "apps")) {
      if (auto item_pid = signed_member(item, "pid")) {
        remember_app(*item_pid, text_member(item, "appName"), text_member(item, "bundleId"));
      }
    }
  } else if (command == "listRoots" || command == "listWindows") {
    for (const json& item : listed(result, "roots")) remember_root(item);
  } else if (command == "getFrontmost" || command == "focusedElement") {
    remember_root(result);
  } else if (command == "look" || command == "screenshot") {
    absorb_look(result, pid);
  }
}

void ObservationCache::absorb_look(const json& result, std::optional<std::int64_t> given_pid) {
  auto look_id = non_empty_text(result, "lookId");
  if (!look_id) return;
  const json& window = member_or_empty(result, "window");
  auto pid = given_pid ? given_pid : signed_member(window, "pid");
  if (!pid) return;
  if (auto window_id = signed_member(window, "windowId")) windows_[*window_id] = *pid;
  if (auto root = non_empty_text(window, "rootRef")) roots_[*root] = *pid;

  LookRecord record;
  record.pid = *pid;
  record.frame = Rect::from_value(member_or_empty(window, "framePoints")).value_or(Rect{});
  const json& image = member_or_empty(result, "image");
  auto image_side = [&](std::string_view key, double frame_side) {
    auto side = number_member(image, key);
    return side && *side > 0 ? *side : std::max(frame_side, 1.0);
  };
  record.image_width = image_side("width", record.frame.w);
  record.image_height = image_side("height", record.frame.h);
  collect_rects(member_or_empty(result, "outline"), record.refs);

  bool inserted = looks_.insert_or_assign(*look_id, std::move(record)).second;
  if (inserted) look_order_.push_back(*look_id);
  while (look_order_.size() > look_limit) {
    looks_.erase(look_order_.front());
    look_order_.pop_front();
  }
}

std::optional<std::int64_t> ObservationCache::resolve_pid(const json& args) const {
  // Depth first through nested "actions" without recursion: the arguments come from the relay.
  std::vector<const json*> pending{&args};
  while (!pending.empty()) {
    const json& current = *pending.back();
    pending.pop_back();
    if (auto pid = resolve_own(current)) return pid;
    if (const json* actions = member(current, "actions"); actions && actions->is_array()) {
      for (auto action = actions->rbegin(); action != actions->rend(); ++action) pending.push_back(&*action);
    }
  }
  return std::nullopt;
}

std::optional<std::int64_t> ObservationCache::resolve_own(const json& args) const {
  if (auto pid = signed_member(args, "pid")) return pid;
  if (auto window = signed_member(args, "windowId")) {
    if (auto found = windows_.find(*window); found != windows_.end()) return found->second;
  }
  if (auto pid = known(roots_, args, "rootRef")) return pid;
  if (auto pid = known(roots_, args, "windowRef")) return pid;
  for (std::string_view key : {"lookId", "baseLookId"}) {
    if (auto look = text_member(args, key)) {
      if (auto found = looks_.find(*look); found != looks_.end()) return found->second.pid;
    }
  }
  return std::nullopt;
}

std::optional<AppInfo> ObservationCache::app(std::int64_t pid) const {
  auto found = apps_.find(pid);
  if (found == apps_.end()) return std::nullopt;
  return found->second;
}

std::vector<PointerTarget> ObservationCache::pointer_targets(const json& args) const {
  std::vector<const json*> actions;
  if (const json* list = member(args, "actions"); list && list->is_array()) {
    for (const json& action : *list) actions.push_back(&action);
  } else {
    actions.push_back(&args);
  }

  std::vector<PointerTarget> targets;
  for (const json* action : actions) {
    auto look_id = text_member(*action, "lookId");
    if (!look_id) continue;
    auto found = looks_.find(*look_id);
    if (found == looks_.end()) continue;
    const LookRecord& look = found->second;

    const json& target = member_or_empty(*action, "target");
    double px = 0, py = 0;
    const json& focus = member_or_empty(target, "focus");
    if (auto ref = text_member(target, "ref")) {
      auto rect = look.refs.find(*ref);
      if (rect == look.refs.end()) continue;
      px = rect->second.x + rect->second.w / 2;
      py = rect->second.y + rect->second.h / 2;
    } else if (auto x = number_member(target, "x"), y = number_member(target, "y"); x && y) {
      px = *x;
      py = *y;
    } else if (auto fx = number_member(focus, "x"), fy = number_member(focus, "y"); fx && fy) {
      px = *fx;
      py = *fy;
    } else {
      continue;
    }

    double sx = look.image_width > 0 ? look.frame.w / look.image_width : 1;
    double sy = look.image_height > 0 ? look.frame.h / look.image_height : 1;
    auto verb = text_member(*action, "action");
    bool press = verb && (*verb == "press" || *verb == "click");
    targets.push_back({press, look.frame.x + px * sx, look.frame.y + py * sy});
  }
  return targets;
}

void collect_rects(const json& node, std::map<std::string, Rect>& refs) {
  // An explicit stack, so a deep outline cannot exhaust the thread's stack.
  std::vector<const json*> pending{&node};
  while (!pending.empty()) {
    const json& current = *pending.back();
    pending.pop_back();
    if (auto ref = non_empty_text(current, "ref")) {
      if (const json* rect_value = member(current, "rect")) {
        if (auto rect = Rect::from_value(*rect_value)) refs[*ref] = *rect;
      }
    }
    if (const json* children = member(current, "children"); children && children->is_array()) {
      for (auto child = children->rbegin(); child != children->rend(); ++child) pending.push_back(&*child);
    }
  }
}

}  // namespace corvanta::computer_companion
