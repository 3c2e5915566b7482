/*
 * Implements the commands that observe and change the simulated desktop. look records an
 * observation of a window under a fresh look id, with element rects in image pixels. act,
 * act_batch, read_text, wait_for and focus_window then resolve windows and targets against those
 * records. Only the newest 64 looks are kept in looks_, with look_order_ tracking their age, so
 * acting on an older id fails as a stale look. Successful actions change shared state: typing
 * appends to a window's text, a targeted action moves the pointer, and each action or focus makes
 * the target's application frontmost.
 */
#include <algorithm>
#include <array>

#include "desktop.hpp"
#include "json_read.hpp"

namespace standin {

using nlohmann::json;

namespace {

constexpr double kScale = 2;  // looks are taken at twice the point size, as on a Retina screen
// Older looks beyond this many are evicted, oldest first.
constexpr std::size_t kLookLimit = 64;
constexpr const char* kTinyPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

// Uses the same member order as frame_value in the informational answers.
json rect_value(const Frame& rect) {
  return {{"h", number_value(rect.h)},
          {"w", number_value(rect.w)},
          {"x", number_value(rect.x)},
          {"y", number_value(rect.y)}};
}

// These actions need a target point; "type" and "key" do not.
bool is_pointer_action(const std::string& kind) {
  static const std::array<const char*, 8> names = {"click",  "doubleClick", "rightClick", "press",
                                                   "scroll", "move",        "hover",      "drag"};
  return std::any_of(names.begin(), names.end(), [&](const char* name) { return kind == name; });
}

}  // namespace

Answer Desktop::look(const json& request, bool with_outline, const Controls& controls) {
  const Window* window = find_window(request);
  if (!window) return Answer::failure("target_not_found", "No window matches the request.");
  // Image size in pixels: the TextEdit frame of 800 by 600 points gives a 1600 by 1200 image.
  double width = window->frame.w * kScale;
  double height = window->frame.h * kScale;

  Look record{window->window_id, width, height, {}};
  // The element layout is fixed and placed relative to the image size. For a 1600 by 1200 image,
  // e4 starts at x 1488 and e6 at (1360, 1104).
  record.refs = {{"e1", {0, 0, width, height}},
                 {"e2", {0, 0, width, 88}},
                 {"e3", {16, 20, 96, 48}},
                 {"e4", {width - 112, 20, 96, 48}},
                 {"e5", {0, 88, width, height - 88}},
                 {"e6", {width - 240, height - 96, 200, 64}}};
  // Outline nodes read their rects from record.refs, so the outline shows exactly the rects act
  // later resolves refs against.
  auto node = [&](const char* ref, const char* role, const std::string& name) {
    return json{{"name", name}, {"rect", rect_value(record.refs.at(ref))}, {"ref", ref}, {"role", role}};
  };
  json toolbar = node("e2", "toolbar", "");
  toolbar["children"] = {node("e3", "button", "Back"), node("e4", "button", "Share")};
  json text_area = node("e5", "textArea", "");
  text_area["value"] = window->text;
  json outline = node("e1", "window", window->title);
  outline["children"] = {toolbar, text_area, node("e6", "button", "OK")};

  // The first id is "look-1". Ids only grow and are never reused, so an evicted id stays unknown.
  std::string look_id = "look-" + std::to_string(next_look_++);
  looks_[look_id] = record;
  look_order_.push_back(look_id);
  // Keeps at most kLookLimit looks; the 65th look evicts "look-1".
  while (look_order_.size() > kLookLimit) {
    looks_.erase(look_order_.front());
    look_order_.pop_front();
  }

  json window_value = item(*window);
  json result = {{"image",
                  {{"data", controls.image_bytes ? std::string(controls.image_bytes, 'A') : std::string(kTinyPng)},
                   {"format", "png"},
                   {"height", number_value(height)},
                   {"scale", number_value(kScale)},
                   {"width", number_value(width)}}},
                 {"lookId", look_id},
                 {"window", window_value}};
  if (with_outline) result["outline"] = outline;
  return Answer::success(result);
}

// In act_batch, action is one batch element and request is the whole request, which supplies
// fallback lookId and window keys. For a single act, both are the same request.
Answer Desktop::act(const json& action, const json& request) {
  auto kind = text_member(action, "action");
  if (!kind) return Answer::failure("invalid_action", "The action needs an \"action\" text.");
  if (!is_pointer_action(*kind) && *kind != "type" && *kind != "key")
    return Answer::failure("invalid_action", "Unknown action '" + *kind + "'.");

  const Look* look = nullptr;
  // The action's lookId beats the request's. A named look that is not stored fails as stale, even
  // if the request also names a window.
  auto look_id = text_member(action, "lookId");
  if (!look_id) look_id = text_member(request, "lookId");
  if (look_id) {
    auto found = looks_.find(*look_id);
    if (found == looks_.end())
      return Answer::failure("stale_look", "The look '" + *look_id + "' is no longer available. Look again.");
    look = &found->second;
  }
  // With a look, the window is the one the look was taken of, and the action's other window keys
  // are ignored. Without a look, the action's keys are tried before the request's.
  Window* window = look ? find_window(json{{"lookId", *look_id}}) : find_window(action);
  if (!window) window = find_window(request);
  if (!window) return Answer::failure("target_not_found", "No window matches the request.");

  // The point in the look's image when there is a look, else in screen points.
  std::optional<std::pair<double, double>> point;
  const json* target = member(action, "target");
  const json empty = json::object();
  const json& aim = target ? *target : empty;
  // Targets are tried in order: ref, then x and y, then focus.x and focus.y. A ref needs a look
  // and resolves to its rect's centre: e3 {16, 20, 96, 48} gives (64, 44).
  if (auto ref = text_member(aim, "ref")) {
    if (!look || !look->refs.count(*ref))
      return Answer::failure("unknown_ref", "The element '" + *ref + "' is not in the look.");
    const Frame& rect = look->refs.at(*ref);
    point.emplace(rect.x + rect.w / 2, rect.y + rect.h / 2);
  } else if (auto x = number_member(aim, "x"), y = number_member(aim, "y"); x && y) {
    point.emplace(*x, *y);
  } else if (const json* focus = member(aim, "focus")) {
    auto fx = number_member(*focus, "x");
    auto fy = number_member(*focus, "y");
    if (fx && fy) point.emplace(*fx, *fy);
  }
  // "type" and "key" may also carry a target, which then moves the pointer too.
  if (is_pointer_action(*kind) && !point)
    return Answer::failure("invalid_target", "The action '" + *kind + "' needs a target.");

  if (*kind == "type") {
    auto text = text_member(action, "text");
    if (!text) return Answer::failure("invalid_arguments", "A type action needs a \"text\" text.");
    window->text += *text;
  }
  if (*kind == "key" && !text_member(action, "key"))
    return Answer::failure("invalid_arguments", "A key action needs a \"key\" text.");

  // Stays null when there is no point, so untargeted type and key actions report "point": null.
  json screen_point = nullptr;
  if (point) {
    double x = point->first, y = point->second;
    // Converts image pixels to screen points. With TextEdit's frame {100, 200, 800, 600} and a
    // 1600 by 1200 look, (64, 44) becomes (132, 222). Without a look, x and y are taken as screen
    // points unchanged.
    if (look) {
      x = window->frame.x + x * window->frame.w / look->image_width;
      y = window->frame.y + y * window->frame.h / look->image_height;
    }
    pointer_x_ = x;
    pointer_y_ = y;
    screen_point = {{"x", number_value(x)}, {"y", number_value(y)}};
  }
  // Every successful action, including type and key, brings the window's application to the front.
  frontmost_pid_ = window->pid;
  return Answer::success(
      {{"action", *kind}, {"performed", true}, {"point", screen_point}, {"windowId", window->window_id}});
}

// Actions run in order against live state, so the effects of earlier actions stay even when a
// later one fails. The first failure aborts with its code, prefixed by the action's index.
// Non-object items are skipped silently but still count in that index; "performed" counts only the
// results.
Answer Desktop::act_batch(const json& request) {
  const json* actions = member(request, "actions");
  if (!actions || !actions->is_array())
    return Answer::failure("invalid_arguments", "actBatch needs an \"actions\" array.");
  json results = json::array();
  for (std::size_t i = 0; i < actions->size(); ++i) {
    const json& action = (*actions)[i];
    if (!action.is_object()) continue;
    auto answer = act(action, request);
    if (!answer.ok) return Answer::failure(answer.code, "action " + std::to_string(i) + ": " + answer.message);
    results.push_back(answer.result);
  }
  return Answer::success({{"performed", results.size()}, {"results", results}});
}

Answer Desktop::read_text(const json& request) const {
  const Window* window = find_window(request);
  if (!window) return Answer::failure("target_not_found", "No window matches the request.");
  return Answer::success({{"role", "textArea"}, {"text", window->text}, {"windowId", window->window_id}});
}

Answer Desktop::wait_for(const json& request) const {
  const Window* window = find_window(request);
  if (!window) return Answer::failure("target_not_found", "No window matches the request.");
  auto text = text_member(request, "text");
  // Without "text", found is true. The check is immediate, so "waitedMs" is always 0.
  bool found = !text || window->text.find(*text) != std::string::npos;
  return Answer::success({{"found", found}, {"waitedMs", 0}, {"windowId", window->window_id}});
}

Answer Desktop::focus_window(const json& request) {
  Window* window = find_window(request);
  if (!window) return Answer::failure("target_not_found", "No window matches the request.");
  // Only the frontmost application changes; the pointer stays where it was.
  frontmost_pid_ = window->pid;
  return Answer::success({{"focused", true}, {"pid", window->pid}, {"windowId", window->window_id}});
}

}  // namespace standin
