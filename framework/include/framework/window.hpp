#pragma once
// Windows that host a web view. A Window is a cheap handle found by label; its operations may be
// called from any thread and are carried out on the main thread in the order they were asked.
// Queries read the window's state and must be called on the main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace framework {

struct WindowConfig {
  std::string label;
  std::string page = "index.html";  // a path of the asset protocol
  std::string title;
  double width = 800, height = 600;                       // inner size, logical pixels
  std::optional<double> min_width, min_height;            // minimum inner size
  bool resizable = true;
  bool decorations = true;
  bool transparent = false;  // window and web view
  bool always_on_top = false;
  bool visible = true;
  bool focused = true;
  bool shadow = true;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  // Outside the window manager's care: never framed, focused or restacked by it, above the windows
  // it manages (an override-redirect window on X11). A frame would take the pointer input that a
  // window ignoring cursor events lets through.
  bool overlay = false;
};

struct LogicalPosition {
  double x = 0, y = 0;
};
struct LogicalSize {
  double width = 0, height = 0;
};

namespace detail {
struct WindowCore;
}

class Window {
 public:
  explicit Window(std::shared_ptr<detail::WindowCore> core);

  const std::string& label() const;

  // Any thread; posted to the main thread. A window closed meanwhile ignores the request.
  void show() const;
  void hide() const;
  void set_focus() const;
  void set_position(LogicalPosition position) const;
  void set_size(LogicalSize size) const;
  void set_ignore_cursor_events(bool ignore) const;
  void eval(std::string script) const;
  void close() const;

  // Main thread only.
  bool is_visible() const;
  LogicalPosition position() const;
  LogicalSize inner_size() const;
  std::string title() const;
  void* native_window() const;  // the GtkWindow, for tests and platform code
  void* native_web_view() const;  // the WebKitWebView

 private:
  std::shared_ptr<detail::WindowCore> core_;
};

}  // namespace framework
