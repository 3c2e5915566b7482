// listApps, listRoots, listWindows, getFrontmost, focusedElement, hitTest, focusWindow.
#include <unistd.h>

#include <map>

#include "commands/commands.hpp"
#include "json_read.hpp"
#include "x11/windows.hpp"

namespace computer_use {

namespace {

// Handed to a11y::walk as the first of its options when focused_element searches the active
// window's accessible tree for the focused node.
constexpr int kFocusSearchNodes = 4000;

// Screen points are 16-bit signed numbers in the X protocol; one outside that range would wrap
// to another point (or overflow an int) on its way to the server.
bool fits_x11(double coordinate) { return coordinate >= -32768 && coordinate <= 32767; }

// Keeps the order windows() gives, top of the stack first, and drops overlays that let input
// through; with no pid every other window is kept, and with a pid only that process's windows.
json listed(Desktop& desktop, const std::vector<WindowFacts>& windows, std::optional<std::int64_t> pid) {
  json items = json::array();
  for (const WindowFacts& window : windows)
    if (!window.input_transparent && (!pid || window.app.pid == *pid)) items.push_back(desktop.item(window));
  return items;
}

}  // namespace

// Windows are fetched without accessibility because only application facts are needed, and they
// are grouped by pid. For example, pid 42 with two windows, one of them active, becomes one entry
// with active true and windows 2.
Answer list_apps(const Request& request) {
  Answer failure;
  auto display = request.desktop.display(failure);
  if (!display) return failure;
  std::map<std::int64_t, json> apps;
  for (const WindowFacts& window : request.desktop.windows(*display, false, request.deadline)) {
    // A window with no known process cannot be grouped by pid, so it is left out.
    if (window.input_transparent || window.app.pid <= 0) continue;
    json& app = apps[window.app.pid];
    // std::map::operator[] default-constructs a null json, so null marks the first window seen for
    // this pid.
    if (app.is_null()) {
      app = request.desktop.app_item(window.app);
      app["active"] = false;
      app["windows"] = 0;
    }
    app["active"] = app["active"].get<bool>() || window.active;
    app["windows"] = app["windows"].get<int>() + 1;
  }
  // Applications that show no window but expose an accessibility tree are listed too.
  if (auto bus = request.desktop.bus_if_any()) {
    for (const auto& accessible : a11y::applications(*bus, request.deadline)) {
      // Pids that already have windows are skipped so that their counts stand, and the helper's
      // own process is left out.
      if (accessible.pid <= 0 || apps.count(accessible.pid) || accessible.pid == getpid()) continue;
      // Only the pid is filled in, so app_facts has no title or class to go by and falls back to a
      // desktop entry matched by executable, or to the executable's own name.
      x11::WindowInfo info;
      info.pid = accessible.pid;
      AppFacts facts = request.desktop.app_facts(info);
      json app = request.desktop.app_item(facts);
      app["active"] = false;
      app["windows"] = 0;
      apps[accessible.pid] = std::move(app);
    }
  }
  json list = json::array();
  // std::map iterates by key, so the list comes out in ascending pid order.
  for (auto& [pid, app] : apps) list.push_back(std::move(app));
  return Answer::success({{"apps", list}});
}

Answer list_roots(const Request& request) {
  Answer failure;
  auto display = request.desktop.display(failure);
  if (!display) return failure;
  auto windows = request.desktop.windows(*display, true, request.deadline);
  // Unlike list_windows, the array is wrapped in a "roots" member; both ask for accessibility so
  // that items carry rootRef and windowRef.
  return Answer::success({{"roots", listed(request.desktop, windows, integer_member(request.args, "pid"))}});
}

Answer list_windows(const Request& request) {
  Answer failure;
  auto display = request.desktop.display(failure);
  if (!display) return failure;
  auto windows = request.desktop.windows(*display, true, request.deadline);
  return Answer::success(listed(request.desktop, windows, integer_member(request.args, "pid")));
}

Answer frontmost(const Request& request) {
  Answer failure;
  auto display = request.desktop.display(failure);
  if (!display) return failure;
  // Windows come top of the stack first, and the first one flagged active is answered.
  for (const WindowFacts& window : request.desktop.windows(*display, true, request.deadline))
    if (window.active) return Answer::success(request.desktop.item(window));
  return Answer::failure(codes::window_not_found, "No window is active.");
}

Answer focused_element(const Request& request) {
  Answer failure;
  auto display = request.desktop.display(failure);
  if (!display) return failure;
  // bus() rather than bus_if_any(): without accessibility this is a failure, not a null element.
  auto bus = request.desktop.bus(failure);
  if (!bus) return failure;
  for (const WindowFacts& window : request.desktop.windows(*display, true, request.deadline)) {
    if (!window.active) continue;
    // The client's own elements (its composer, its fields) are never read out.
    if (request.desktop.is_client_window(window)) return request.desktop.client_window_refusal();
    json item = request.desktop.item(window);
    item["element"] = nullptr;
    // The active window has no matched accessible window, so the answer is the window with a null
    // element rather than a failure.
    if (window.window.empty()) return Answer::success(item);
    auto nodes = a11y::walk(*bus, window.window, {kFocusSearchNodes, 48, true, a11y::Extents::None}, request.deadline);
    for (const a11y::Node& node : nodes) {
      // The first focused node in walk order is taken, and the loop breaks after it.
      if (!node.has(ATSPI_STATE_FOCUSED)) continue;
      auto placed = a11y::describe(*bus, node.object, request.deadline);
      // When describe fails, the node from the walk is used as it is.
      json element = request.desktop.element_item(placed ? *placed : node);
      if (a11y::is_text_role(node.role))
        if (auto text = a11y::text(*bus, node.object, 2000, request.deadline)) element["value"] = *text;
      item["element"] = element;
      break;
    }
    return Answer::success(item);
  }
  return Answer::failure(codes::window_not_found, "No window is active.");
}

Answer hit_test(const Request& request) {
  auto x = number_member(request.args, "x");
  auto y = number_member(request.args, "y");
  if (!x || !y) return Answer::failure(codes::invalid_arguments, "hitTest needs the screen point's numbers \"x\" and \"y\".");
  // The range is checked before the casts to int below, so a value such as 40000 is refused
  // instead of wrapping.
  if (!fits_x11(*x) || !fits_x11(*y))
    return Answer::failure(codes::invalid_arguments,
                           "hitTest's \"x\" and \"y\" are screen pixels from -32768 to 32767, the X display's range.");
  Answer failure;
  auto display = request.desktop.display(failure);
  if (!display) return failure;
  auto windows = request.desktop.windows(*display, true, request.deadline);
  auto owner = request.desktop.owner_at(*display, windows, static_cast<int>(*x), static_cast<int>(*y));
  // No managed owner, which includes an unmanaged window such as a menu, gives {"hit": null} even
  // when something lies under the point.
  if (!owner.window) return Answer::success({{"hit", nullptr}});
  json hit = request.desktop.item(*owner.window);
  hit["element"] = nullptr;
  // The element is optional: with no bus or no matched accessible window, it stays null and the
  // hit is still answered.
  if (auto bus = request.desktop.bus_if_any(); bus && !owner.window->window.empty()) {
    if (auto object = a11y::element_at(*bus, owner.window->window, static_cast<int>(*x), static_cast<int>(*y),
                                       request.deadline))
      if (auto node = a11y::describe(*bus, *object, request.deadline))
        hit["element"] = request.desktop.element_item(*node);
  }
  return Answer::success({{"hit", hit}});
}

Answer focus_window(const Request& request) {
  Answer failure;
  auto display = request.desktop.display(failure);
  if (!display) return failure;
  // resolve_window defaults to accessible = true, so the window also gets its accessible root and
  // window, even though only its id and pid are used.
  auto window = request.desktop.resolve_window(*display, request.args, failure, request.deadline);
  if (!window) return failure;
  if (request.desktop.is_client_window(*window)) return request.desktop.client_window_refusal();
  // The activation wait is bounded by whichever comes first, the request deadline or now plus
  // x11::kActivateLimit.
  if (!x11::activate(*display, window->info.id, std::min(request.deadline, Clock::now() + x11::kActivateLimit)))
    return Answer::failure(codes::focus_failed, "The window manager did not activate the window.");
  return Answer::success({{"focused", true}, {"pid", window->app.pid}, {"windowId", static_cast<std::int64_t>(window->info.id)}});
}

}  // namespace computer_use
