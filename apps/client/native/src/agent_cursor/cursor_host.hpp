#pragma once
// What the agent cursor needs of the application, as a small interface: the overlay window's
// requests, posting work to the main thread, starting tasks and sleeping. The application's own
// host (app_cursor_host) carries them out through the framework; tests give a fake host so that
// the cursor's rules run without GTK and on a clock of their own.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <framework/window.hpp>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace framework {
class AppHandle;
}

namespace corvanta::agent_cursor {

inline constexpr std::string_view cursor_label = "agent-cursor";
inline constexpr std::string_view cursor_page = "agent-cursor.html";
inline constexpr double cursor_width = 96, cursor_height = 72;
// Evaluated after a pressing move; a page that has not finished loading skips it.
inline constexpr std::string_view press_script = "window.__agentCursor && window.__agentCursor.press()";

// The overlay window's settings: small, transparent, undecorated, on top of everything and on
// every workspace, created hidden and never taking focus.
framework::WindowConfig overlay_window_config();

class CursorWindow {
 public:
  virtual ~CursorWindow() = default;
  // Any thread; carried out on the main thread in the order asked. Failures are dropped.
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void set_position(double x, double y) = 0;
  virtual void set_size(double width, double height) = 0;
  virtual void set_ignore_cursor_events(bool ignore) = 0;
  virtual void eval(std::string script) = 0;
};

class CursorHost {
 public:
  virtual ~CursorHost() = default;
  // Any thread: the overlay window, or nullptr while it does not exist.
  virtual std::shared_ptr<CursorWindow> find_window() = 0;
  // Any thread. False when the work cannot be posted; work dropped unrun is destroyed unrun.
  virtual bool run_on_main_thread(std::function<void()> work) = 0;
  // Any thread: starts a task that nobody awaits.
  virtual void spawn(boost::asio::awaitable<void> task) = 0;
  virtual boost::asio::awaitable<void> sleep(std::chrono::nanoseconds duration) = 0;
  // Main thread: builds the window; nullptr when the build fails.
  virtual std::shared_ptr<CursorWindow> create_window(const framework::WindowConfig& config) = 0;
};

std::shared_ptr<CursorHost> app_cursor_host(framework::AppHandle app);

}  // namespace corvanta::agent_cursor
