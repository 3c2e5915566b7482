#pragma once
// What the window manager says about the application windows (EWMH and ICCCM properties), and
// where each window lies on the screen.

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "geometry.hpp"
#include "x11/display.hpp"

namespace computer_use::x11 {

struct WindowInfo {
  xcb_window_t id = 0;        // the application's own window
  xcb_window_t toplevel = 0;  // its ancestor among the root's children (the manager's frame, or itself)
  std::int64_t pid = 0;       // from _NET_WM_PID; 0 when the window names none
  std::string title;
  std::string wm_instance, wm_class;  // WM_CLASS
  std::string gtk_application_id;
  Rect frame;        // the window's content on the screen, without client-side shadows
  Rect in_toplevel;  // the same rectangle within the toplevel's pixels
  bool viewable = false;
  bool hidden = false;  // minimised
  bool input_transparent = false;  // its input shape is empty: the pointer passes through it
};

// The managed application windows, bottom of the stack first (_NET_CLIENT_LIST_STACKING, else
// _NET_CLIENT_LIST).
std::vector<xcb_window_t> client_windows(Display& display);
// _NET_ACTIVE_WINDOW; 0 when none is active.
xcb_window_t active_window(Display& display);
// Whether a window manager that speaks EWMH runs.
bool window_manager_present(Display& display);

// Describes the windows that still exist, in the order given; vanished windows are left out.
std::vector<WindowInfo> describe_windows(Display& display, const std::vector<xcb_window_t>& windows);
std::optional<WindowInfo> describe_window(Display& display, xcb_window_t window);

// The root's mapped children, bottom of the stack first, with whether each is override-redirect.
struct StackEntry {
  xcb_window_t window;
  bool override_redirect;
  Rect rect;  // on the screen
  bool input_transparent;
};
std::vector<StackEntry> stacking(Display& display);

// The pid named by a window's _NET_WM_PID, 0 when none.
std::int64_t window_pid(Display& display, xcb_window_t window);

}  // namespace computer_use::x11

namespace computer_use::x11 {
// Asks the window manager to activate the window (raising it, and showing it when minimised),
// then waits for it to become the active window. False when it did not before the deadline.
// A window manager still reloading the keyboard map after typing changed it answers late: on a
// busy machine openbox took more than 2 s.
inline constexpr std::chrono::seconds kActivateLimit{5};
bool activate(Display& display, xcb_window_t window, std::chrono::steady_clock::time_point deadline);
}  // namespace computer_use::x11
