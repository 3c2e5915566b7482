// act and actBatch: pointer and keyboard input aimed at one window, targets given in a look's
// image pixels or as element refs.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <thread>

#include "commands/commands.hpp"
#include "json_read.hpp"
#include "x11/input.hpp"

namespace computer_use {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMostTypedCharacters = 10'000;
constexpr int kDragSteps = 12;

enum class Kind { Click, DoubleClick, TripleClick, RightClick, MiddleClick, Press, Move, Drag, Scroll, Type, Key };

constexpr std::array<std::pair<const char*, Kind>, 12> kinds = {{
    {"click", Kind::Click},       {"doubleClick", Kind::DoubleClick}, {"tripleClick", Kind::TripleClick},
    {"rightClick", Kind::RightClick}, {"middleClick", Kind::MiddleClick}, {"press", Kind::Press},
    {"move", Kind::Move},         {"hover", Kind::Move},              {"drag", Kind::Drag},
    {"scroll", Kind::Scroll},     {"type", Kind::Type},               {"key", Kind::Key},
}};

bool needs_point(Kind kind) { return kind != Kind::Scroll && kind != Kind::Type && kind != Kind::Key; }

struct Point {
  double x, y;
};

// One action on one window.
class Action {
 public:
  Action(const Request& request, std::shared_ptr<x11::Display> display, const json& action, const json& top)
      : request_(request), shared_display_(std::move(display)), display_(*shared_display_), action_(action), top_(top) {}

  Answer run() {
    auto name = text_member(action_, "action");
    if (!name) return Answer::failure(codes::invalid_action, "The action needs an \"action\" text.");
    const auto* found = std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return *name == k.first; });
    if (found == kinds.end()) return Answer::failure(codes::invalid_action, "Unknown action '" + *name + "'.");
    Kind kind = found->second;

    Answer failure;
    if (!find_window(failure)) return failure;
    if (request_.desktop.is_client_window(*window_)) return request_.desktop.client_window_refusal();

    const json* target = member(action_, "target");
    std::optional<Point> point;
    std::optional<a11y::ObjectRef> element;
    if (target) {
      if (!aim(*target, point, element, failure)) return failure;
    } else if (needs_point(kind)) {
      return Answer::failure(codes::invalid_target, "The action '" + *name + "' needs a \"target\": {ref}, {x, y} or {focus: {x, y}}.");
    } else if (kind == Kind::Scroll) {
      // The middle of the window, held to the same checks as a point given: a window that stays
      // on top there would take the wheel instead.
      const Rect& frame = window_->info.frame;
      point = Point{static_cast<double>(frame.x + frame.w / 2), static_cast<double>(frame.y + frame.h / 2)};
    }

    // A press on an element is its own action first; the pointer only when it offers none.
    if (kind == Kind::Press && element) {
      auto bus = request_.desktop.bus_if_any();
      if (bus && a11y::press(*bus, *element, request_.deadline)) return done(*name, point);
    }

    if (!x11::activate(display_, window_->info.id, std::min(request_.deadline, Clock::now() + x11::kActivateLimit)))
      return Answer::failure(codes::focus_failed, "The window manager did not bring the window to the front.");
    if (point && !reachable(*point, failure)) return failure;

    x11::Input input(shared_display_);
    // An answer from the application comes after its event loop has read the keys sent before
    // the question, lent keycodes included.
    if (auto bus = request_.desktop.bus_if_any(); bus && !window_->root.empty() && !window_->not_answering)
      input.set_catch_up([bus, root = window_->root, deadline = request_.deadline] {
        a11y::describe(*bus, root, std::min(deadline, Clock::now() + 1s));
      });
    std::vector<x11::Modifier> modifiers;
    if (!read_modifiers(modifiers, failure)) return failure;
    if (point) input.move(static_cast<int>(point->x), static_cast<int>(point->y));
    switch (kind) {
      case Kind::Click:
      case Kind::Press:
        input.click(x11::Button::Left, 1, modifiers);
        break;
      case Kind::DoubleClick:
        input.click(x11::Button::Left, 2, modifiers);
        break;
      case Kind::TripleClick:
        input.click(x11::Button::Left, 3, modifiers);
        break;
      case Kind::RightClick:
        input.click(x11::Button::Right, 1, modifiers);
        break;
      case Kind::MiddleClick:
        input.click(x11::Button::Middle, 1, modifiers);
        break;
      case Kind::Move:
        input.flush();
        break;
      case Kind::Drag:
        if (!drag(input, *point, failure)) return failure;
        break;
      case Kind::Scroll:
        if (!scroll(input, failure)) return failure;
        break;
      case Kind::Type:
        if (point) input.click(x11::Button::Left, 1, {});
        if (!type(input, failure)) return failure;
        break;
      case Kind::Key:
        if (point) input.click(x11::Button::Left, 1, {});
        if (!keys(input, failure)) return failure;
        break;
    }
    return done(*name, point);
  }

 private:
  Answer done(const std::string& name, const std::optional<Point>& point) {
    json at = point ? json{{"x", number_value(std::round(point->x))}, {"y", number_value(std::round(point->y))}} : json(nullptr);
    return Answer::success({{"action", name}, {"performed", true}, {"point", at},
                            {"windowId", static_cast<std::int64_t>(window_->info.id)}});
  }

  bool find_window(Answer& failure) {
    auto look_id = text_member(action_, "lookId");
    if (!look_id) look_id = text_member(top_, "lookId");
    if (look_id) {
      look_ = request_.desktop.looks().find(*look_id);
      if (!look_) {
        failure = Answer::failure(codes::unknown_look, "The look '" + *look_id + "' is not known (only the last 64 are kept). Look again.");
        return false;
      }
      for (const WindowFacts& window : windows())
        if (window.info.id == look_->window && !window.input_transparent) window_ = window;
      if (!window_) {
        failure = Answer::failure(codes::window_not_found, "The window of look '" + *look_id + "' is gone.");
        return false;
      }
      if (!(window_->info.frame == look_->frame)) {
        failure = Answer::failure(codes::stale_look, "The window moved or changed size since look '" + *look_id + "'. Look again.");
        return false;
      }
      return true;
    }
    json names = json::object();
    for (const char* key : {"windowId", "windowRef", "rootRef", "pid"}) {
      if (const json* value = member(action_, key)) names[key] = *value;
      else if (const json* inherited = member(top_, key)) names[key] = *inherited;
    }
    window_ = request_.desktop.resolve_window(display_, names, failure, request_.deadline, false);
    return window_.has_value();
  }

  bool aim(const json& target, std::optional<Point>& point, std::optional<a11y::ObjectRef>& element, Answer& failure) {
    if (auto ref = text_member(target, "ref")) {
      auto object = request_.desktop.refs().find(*ref);
      auto bus = request_.desktop.bus_if_any();
      if (window_->root.empty()) request_.desktop.add_accessible({&*window_}, request_.deadline);
      if (window_->not_answering) {
        failure = request_.desktop.not_answering(*window_);
        return false;
      }
      std::optional<a11y::Node> node;
      bool answered = true;
      if (object && bus) node = a11y::describe(*bus, *object, request_.deadline, &answered);
      if (!answered) {
        failure = request_.desktop.not_answering(*window_);
        return false;
      }
      if (!node || object->bus != window_->root.bus) {
        failure = Answer::failure(codes::unknown_ref, "The element '" + *ref + "' is not in this window (any more). Look again.");
        return false;
      }
      if (!node->extents || node->extents->intersection(window_->info.frame).empty()) {
        failure = Answer::failure(codes::target_outside_window, "The element '" + *ref + "' is not on screen in its window.");
        return false;
      }
      Rect visible = node->extents->intersection(window_->info.frame);
      point = Point{visible.x + visible.w / 2.0, visible.y + visible.h / 2.0};
      element = *object;
      return true;
    }
    const json* at = &target;
    if (!number_member(target, "x") || !number_member(target, "y")) at = member(target, "focus");
    auto x = at ? number_member(*at, "x") : std::nullopt;
    auto y = at ? number_member(*at, "y") : std::nullopt;
    if (!x || !y) {
      failure = Answer::failure(codes::invalid_target, "A target is {ref}, {x, y} or {focus: {x, y}}.");
      return false;
    }
    if (!look_) {
      failure = Answer::failure(codes::invalid_target, "x and y are pixels of a look's image: give the action a \"lookId\".");
      return false;
    }
    auto [sx, sy] = look_->to_screen(*x, *y);
    point = Point{sx, sy};
    return true;
  }

  // The point must lie in the window and nothing else may take the pointer there.
  bool reachable(const Point& point, Answer& failure) {
    if (!window_->info.frame.contains(point.x, point.y)) {
      failure = Answer::failure(codes::target_outside_window, "The target lies outside the window.");
      return false;
    }
    auto owner = request_.desktop.owner_at(display_, windows(), static_cast<int>(point.x), static_cast<int>(point.y));
    bool own = owner.window ? owner.window->info.id == window_->info.id : owner.found && owner.pid == window_->app.pid;
    if (!own) {
      std::string what = owner.window ? "the window '" + owner.window->info.title + "' of " + owner.window->app.app_name : "another window";
      failure = Answer::failure(codes::target_obscured, "The target is covered by " + what + ". Focus the window and look again.");
      return false;
    }
    return true;
  }

  bool read_modifiers(std::vector<x11::Modifier>& modifiers, Answer& failure) {
    const json* given = member(action_, "modifiers");
    if (!given) return true;
    std::string joined;
    if (given->is_string()) joined = given->get<std::string>();
    else if (given->is_array())
      for (const json& item : *given)
        if (item.is_string()) joined += (joined.empty() ? "" : "+") + item.get<std::string>();
    if (joined.empty()) return true;
    std::string error;
    auto combo = x11::parse_combo(joined, error);
    if (!combo || combo->key != XKB_KEY_NoSymbol) {
      failure = Answer::failure(codes::invalid_arguments, "\"modifiers\" names shift, ctrl, alt or super." + (error.empty() ? "" : " " + error));
      return false;
    }
    modifiers = combo->modifiers;
    return true;
  }

  bool drag(x11::Input& input, const Point& from, Answer& failure) {
    const json* to = member(action_, "to");
    std::optional<Point> end;
    std::optional<a11y::ObjectRef> ignored;
    if (!to || !aim(*to, end, ignored, failure)) {
      if (!to) failure = Answer::failure(codes::invalid_target, "A drag needs \"to\": {ref} or {x, y}.");
      return false;
    }
    if (!reachable(*end, failure)) return false;
    input.press(x11::Button::Left);
    input.flush();
    for (int step = 1; step <= kDragSteps; ++step) {
      double t = static_cast<double>(step) / kDragSteps;
      input.move(static_cast<int>(from.x + (end->x - from.x) * t), static_cast<int>(from.y + (end->y - from.y) * t));
      input.flush();
      std::this_thread::sleep_for(8ms);
    }
    input.release(x11::Button::Left);
    input.flush();
    input.settle();
    return true;
  }

  bool scroll(x11::Input& input, Answer& failure) {
    std::string direction = text_member(action_, "direction").value_or("down");
    x11::Button button;
    if (direction == "down") button = x11::Button::WheelDown;
    else if (direction == "up") button = x11::Button::WheelUp;
    else if (direction == "left") button = x11::Button::WheelLeft;
    else if (direction == "right") button = x11::Button::WheelRight;
    else {
      failure = Answer::failure(codes::invalid_arguments, "\"direction\" is up, down, left or right.");
      return false;
    }
    int amount = static_cast<int>(std::clamp(number_member(action_, "amount").value_or(3), 1.0, 50.0));
    input.click(button, amount, {});
    return true;
  }

  bool type(x11::Input& input, Answer& failure) {
    auto text = text_member(action_, "text");
    auto points = text ? x11::typed_characters(*text) : std::nullopt;
    if (!points || points->size() > kMostTypedCharacters) {
      failure = Answer::failure(codes::invalid_arguments, "A type action needs a \"text\" of at most 10,000 characters.");
      return false;
    }
    std::string error;
    if (!input.type(*points, request_.deadline, error)) {
      failure = Answer::failure(codes::input_failed, error);
      return false;
    }
    return true;
  }

  bool keys(x11::Input& input, Answer& failure) {
    auto text = text_member(action_, "key");
    if (!text) {
      failure = Answer::failure(codes::invalid_arguments, "A key action needs a \"key\" text such as \"ctrl+s\" or \"Return\".");
      return false;
    }
    std::string error;
    auto combos = x11::parse_combos(*text, error);
    if (!combos) {
      failure = Answer::failure(codes::invalid_arguments, error);
      return false;
    }
    int repeat = static_cast<int>(std::clamp(number_member(action_, "repeat").value_or(1), 1.0, 100.0));
    for (int i = 0; i < repeat; ++i)
      for (const auto& combo : *combos)
        if (!input.combo(combo, error)) {
          failure = Answer::failure(codes::input_failed, error);
          return false;
        }
    return true;
  }

  // The X windows, listed once per action.
  const std::vector<WindowFacts>& windows() {
    if (!windows_) windows_ = request_.desktop.windows(display_, false, request_.deadline);
    return *windows_;
  }

  const Request& request_;
  std::optional<std::vector<WindowFacts>> windows_;
  std::shared_ptr<x11::Display> shared_display_;
  x11::Display& display_;
  const json& action_;
  const json& top_;
  std::optional<LookRecord> look_;
  std::optional<WindowFacts> window_;
};

}  // namespace

Answer act(const Request& request) {
  Answer failure;
  auto display = request.desktop.display(failure);
  if (!display) return failure;
  if (!display->has_xtest()) return Answer::failure(codes::input_failed, "The X server has no XTEST extension for input.");
  std::lock_guard turn(x11::Input::lock());
  return Action(request, display, request.args, request.args).run();
}

Answer act_batch(const Request& request) {
  const json* actions = member(request.args, "actions");
  if (!actions || !actions->is_array()) return Answer::failure(codes::invalid_arguments, "actBatch needs an \"actions\" array.");
  Answer failure;
  auto display = request.desktop.display(failure);
  if (!display) return failure;
  if (!display->has_xtest()) return Answer::failure(codes::input_failed, "The X server has no XTEST extension for input.");
  std::lock_guard turn(x11::Input::lock());
  json results = json::array();
  for (std::size_t i = 0; i < actions->size(); ++i) {
    const json& action = (*actions)[i];
    Answer answer = action.is_object() ? Action(request, display, action, request.args).run()
                                       : Answer::failure(codes::invalid_action, "The action is not an object.");
    if (!answer.ok) return Answer::failure(answer.code, "action " + std::to_string(i) + ": " + answer.message);
    results.push_back(std::move(answer.result));
  }
  return Answer::success({{"performed", results.size()}, {"results", results}});
}

}  // namespace computer_use
