#pragma once
// The helper's view of this desktop: the X display and the accessibility bus (each opened on
// first use), the desktop entries, the names of accessible elements and the looks handed out,
// and the application windows as the agent sees them: window manager facts joined with the
// application's desktop entry and its accessible window.

#include <xcb/xcb.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "a11y/bus.hpp"
#include "a11y/refs.hpp"
#include "a11y/tree.hpp"
#include "answer.hpp"
#include "desktop_entries.hpp"
#include "looks.hpp"
#include "x11/capture.hpp"
#include "x11/display.hpp"
#include "x11/windows.hpp"

namespace computer_use {

using Clock = std::chrono::steady_clock;

struct AppFacts {
  std::int64_t pid = 0;
  std::string app_name;
  std::string bundle_id;  // the desktop id
};

struct WindowFacts {
  x11::WindowInfo info;
  AppFacts app;
  a11y::ObjectRef root;    // the application's accessible root; empty when it has none
  a11y::ObjectRef window;  // the accessible window that matches this X window; empty when none
  bool active = false;
  bool input_transparent = false;  // an overlay such as the agent cursor: never listed or acted on
  bool not_answering = false;      // its application has an accessible tree but lets calls run out
};

class Desktop {
 public:
  // `client_pid`: the process that started the helper; its windows are never acted on.
  explicit Desktop(std::int64_t client_pid);

  std::shared_ptr<x11::Display> display(Answer& failure);
  std::shared_ptr<a11y::Bus> bus(Answer& failure);
  // The accessibility bus when it answers, else null.
  std::shared_ptr<a11y::Bus> bus_if_any();
  a11y::SessionStatus session_status() { return buses_.session_status(); }

  AppFacts app_facts(const x11::WindowInfo& window);
  // The application windows, top of the stack first, overlays that let input through included;
  // with `accessible` their accessible roots and windows too.
  // `only`: that window alone, when it is one of them.
  std::vector<WindowFacts> windows(x11::Display& display, bool accessible, Clock::time_point deadline,
                                   std::optional<xcb_window_t> only = std::nullopt);
  std::optional<WindowFacts> window(x11::Display& display, xcb_window_t id, bool accessible, Clock::time_point deadline);
  // The window a request names by "windowId", "windowRef", "lookId", "rootRef" or "pid" (the
  // first that is given), or the failure to answer; with `accessible` its accessible root and
  // window too.
  std::optional<WindowFacts> resolve_window(x11::Display& display, const json& request, Answer& failure,
                                            Clock::time_point deadline, bool accessible = true);
  // Finds the accessible roots and windows of these windows.
  void add_accessible(std::vector<WindowFacts*> windows, Clock::time_point deadline);
  // The accessible window last found for an X window, if any: a look starts reading its tree
  // while it checks that it still is the one.
  a11y::ObjectRef remembered_accessible(xcb_window_t window) const;
  // What the agent reads of a window.
  json item(const WindowFacts& window);
  json app_item(const AppFacts& app);
  // What the agent reads of an element: {ref, role, name, rect on the screen}.
  json element_item(const a11y::Node& node);

  // What takes pointer input at a screen point: the top-most window there that does not let
  // input through. `window` is the managed window it belongs to (null for a window the manager
  // does not manage, such as a menu); `pid` is its process either way.
  struct PointOwner {
    const WindowFacts* window = nullptr;
    std::int64_t pid = 0;
    bool found = false;
  };
  PointOwner owner_at(x11::Display& display, const std::vector<WindowFacts>& windows, int x, int y);

  bool is_client_window(const WindowFacts& window) const;
  Answer client_window_refusal() const;
  // The failure for a window whose application does not answer accessibility calls.
  Answer not_answering(const WindowFacts& window) const;

  std::int64_t client_pid() const { return client_pid_; }
  x11::Capturer& capturer() { return capturer_; }
  a11y::Refs& refs() { return refs_; }
  Looks& looks() { return looks_; }
  DesktopEntries& entries() { return entries_; }

 private:
  void match_accessible(const std::vector<WindowFacts*>& windows, a11y::Bus& bus, Clock::time_point deadline);

  std::int64_t client_pid_;
  x11::DisplayHolder displays_;
  a11y::BusHolder buses_;
  x11::Capturer capturer_;
  a11y::Refs refs_;
  Looks looks_;
  DesktopEntries entries_;
  mutable std::mutex accessible_mutex_;
  std::map<xcb_window_t, a11y::ObjectRef> accessible_windows_;
};

}  // namespace computer_use
