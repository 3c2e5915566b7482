/*
 * Adapts the framework application to the CursorHost interface that the agent cursor relies on.
 * Each host call forwards to the application handle, and each window the host finds or creates is
 * wrapped in an AppCursorWindow that passes the overlay requests to a framework window.
 * app_cursor_host builds this host. The AgentCursor::create overload that takes an application
 * handle hands it to the overload that takes a host, so the cursor's rules see only the interface.
 */
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <framework/app.hpp>

#include "agent_cursor.hpp"
#include "agent_cursor/cursor_host.hpp"

namespace corvanta::agent_cursor {

namespace asio = boost::asio;

namespace {

class AppCursorWindow final : public CursorWindow {
 public:
  explicit AppCursorWindow(framework::Window window) : window_(std::move(window)) {}
  void show() override { window_.show(); }
  void hide() override { window_.hide(); }
  void set_position(double x, double y) override { window_.set_position({x, y}); }
  void set_size(double width, double height) override { window_.set_size({width, height}); }
  void set_ignore_cursor_events(bool ignore) override { window_.set_ignore_cursor_events(ignore); }
  void eval(std::string script) override { window_.eval(std::move(script)); }

 private:
  framework::Window window_;
};

class AppCursorHost final : public CursorHost {
 public:
  explicit AppCursorHost(framework::AppHandle app) : app_(std::move(app)) {}

  std::shared_ptr<CursorWindow> find_window() override {
    // The overlay is looked up by cursor_label; when no such window exists the caller gets nullptr
    // rather than a wrapper.
    auto window = app_.get_window(cursor_label);
    if (!window) return nullptr;
    return std::make_shared<AppCursorWindow>(std::move(*window));
  }

  bool run_on_main_thread(std::function<void()> work) override {
    app_.run_on_main_thread(std::move(work));
    // The framework call reports nothing back, so posting is always reported as accepted.
    return true;
  }

  void spawn(asio::awaitable<void> task) override { app_.runtime().spawn(std::move(task)); }

  asio::awaitable<void> sleep(std::chrono::nanoseconds duration) override {
    // The timer is bound to the awaiting coroutine's own executor, so the task resumes where it
    // slept.
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    // as_tuple turns a cancelled or failed wait into a returned error code instead of an
    // exception; that code is dropped, and such a sleep simply ends early.
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  }

  std::shared_ptr<CursorWindow> create_window(const framework::WindowConfig& config) override {
    auto window = app_.create_window(config);
    if (!window) return nullptr;
    return std::make_shared<AppCursorWindow>(std::move(window).value());
  }

 private:
  framework::AppHandle app_;
};

}  // namespace

std::shared_ptr<CursorHost> app_cursor_host(framework::AppHandle app) {
  return std::make_shared<AppCursorHost>(std::move(app));
}

std::shared_ptr<AgentCursor> AgentCursor::create(framework::AppHandle app, CursorTimings timings) {
  return create(app_cursor_host(std::move(app)), timings);
}

}  // namespace corvanta::agent_cursor
