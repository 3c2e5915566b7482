#include "agent_cursor.hpp"

#include <framework/async_mutex.hpp>
#include <framework/channel.hpp>

#include "agent_cursor/cursor_host.hpp"

namespace corvanta::agent_cursor {

framework::WindowConfig overlay_window_config() {
  framework::WindowConfig config;
  config.label = std::string(cursor_label);
  config.page = std::string(cursor_page);
  config.title = "";
  config.width = cursor_width;
  config.height = cursor_height;
  config.resizable = false;
  config.decorations = false;
  config.transparent = true;
  config.always_on_top = true;
  config.visible = false;
  config.focused = false;
  config.visible_on_all_workspaces = true;
  config.shadow = false;
  // The macOS overlay has no dock presence of its own; here a taskbar entry would flash on every move.
  config.skip_taskbar = true;
  // A window manager's frame around it would take the clicks it lets through.
  config.overlay = true;
  return config;
}

// Moves run their window work one at a time, so that successive glides follow one another.
struct AgentCursor::Sequence {
  framework::AsyncMutex moves;
};

namespace {

namespace asio = boost::asio;
using Shared = AgentCursor::Shared;

// The window's top-left corner sits this far above and left of the target, where the page draws
// the arrow's tip.
constexpr double tip_offset = 2;
constexpr int glide_steps = 6;

double smoothstep(double t) { return t * t * (3 - 2 * t); }

bool is_current(Shared& shared, std::uint64_t generation) {
  std::lock_guard lock(shared.mutex);
  return shared.state.generation == generation;
}

// The overlay window, built on the main thread when it does not exist yet; nullptr when it cannot
// be had.
asio::awaitable<std::shared_ptr<CursorWindow>> ensure_window(std::shared_ptr<CursorHost> host) {
  if (auto window = host->find_window()) co_return window;
  auto [sender, receiver] = framework::oneshot<bool>();
  // The sender lives only in the closure, so a closure dropped unrun closes the channel.
  bool posted = host->run_on_main_thread([host, reply = std::make_shared<decltype(sender)>(std::move(sender))] {
    auto window = host->create_window(overlay_window_config());
    if (window) {
      window->set_ignore_cursor_events(true);
      window->set_size(cursor_width, cursor_height);
    }
    reply->send(window != nullptr);
  });
  if (!posted) co_return nullptr;
  auto built = co_await receiver.receive();
  if (!built.value_or(false)) co_return nullptr;
  co_return host->find_window();
}

// Shows the window unless a later show_at or hide has come, and gives the glide's start point.
// The check and the show request run as one piece on the main thread, where hide() asks for its
// hide too: a hide counted before the check stops the show, one counted after it comes after.
asio::awaitable<std::optional<CursorPoint>> show_if_current(std::shared_ptr<CursorHost> host,
                                                            std::shared_ptr<Shared> shared,
                                                            std::shared_ptr<CursorWindow> window,
                                                            std::uint64_t generation, CursorPoint target) {
  auto [sender, receiver] = framework::oneshot<CursorPoint>();
  bool posted = host->run_on_main_thread([shared, window, generation, target,
                                          reply = std::make_shared<decltype(sender)>(std::move(sender))] {
    CursorPoint start;
    {
      std::lock_guard lock(shared->mutex);
      if (shared->state.generation != generation) return;
      start = shared->state.last_target.value_or(target);
    }
    // Placed before it is shown, so that its first appearance does not flash at the old place.
    window->set_position(start.x - tip_offset, start.y - tip_offset);
    window->show();
    reply->send(start);
  });
  if (!posted) co_return std::nullopt;
  co_return co_await receiver.receive();
}

asio::awaitable<void> move_task(std::shared_ptr<CursorHost> host, std::shared_ptr<Shared> shared,
                                std::shared_ptr<AgentCursor::Sequence> sequence, CursorTimings timings, bool press,
                                CursorPoint target, std::uint64_t generation) {
  std::shared_ptr<CursorWindow> window;
  {
    auto turn = co_await sequence->moves.lock();
    window = co_await ensure_window(host);
    if (!window) co_return;
    auto start = co_await show_if_current(host, shared, window, generation, target);
    if (!start) co_return;
    for (int step = 1; step <= glide_steps; ++step) {
      double eased = smoothstep(double(step) / glide_steps);
      window->set_position(start->x + eased * (target.x - start->x) - tip_offset,
                           start->y + eased * (target.y - start->y) - tip_offset);
      if (step < glide_steps) co_await host->sleep(timings.step);
    }
    {
      std::lock_guard lock(shared->mutex);
      shared->state.last_target = target;
    }
    if (press) window->eval(std::string(press_script));
  }
  co_await host->sleep(timings.hide_after);
  // Checked on the main thread for the same reason as the show: a show_at that comes after this
  // check has its window shown after this hide.
  host->run_on_main_thread([shared, window, generation] {
    if (is_current(*shared, generation)) window->hide();
  });
}

}  // namespace

AgentCursor::AgentCursor(std::shared_ptr<CursorHost> host, CursorTimings timings)
    : host_(std::move(host)),
      cursor_state_(std::make_shared<Shared>()),
      sequence_(std::make_shared<Sequence>()),
      timings_(timings) {}

std::shared_ptr<AgentCursor> AgentCursor::create(std::shared_ptr<CursorHost> host, CursorTimings timings) {
  return std::shared_ptr<AgentCursor>(new AgentCursor(std::move(host), timings));
}

CursorState AgentCursor::state() const {
  std::lock_guard lock(cursor_state_->mutex);
  return cursor_state_->state;
}

void AgentCursor::show_at(bool press, double x, double y) {
  std::uint64_t generation;
  {
    std::lock_guard lock(cursor_state_->mutex);
    generation = ++cursor_state_->state.generation;
  }
  host_->spawn(move_task(host_, cursor_state_, sequence_, timings_, press, CursorPoint{x, y}, generation));
}

void AgentCursor::hide() {
  {
    std::lock_guard lock(cursor_state_->mutex);
    ++cursor_state_->state.generation;
  }
  // Asked from the main thread, so that it follows any show that a move has already let through
  // there: a move's check and its show request run as one piece on that thread.
  bool posted = host_->run_on_main_thread([host = host_] {
    if (auto window = host->find_window()) window->hide();
  });
  if (!posted)
    if (auto window = host_->find_window()) window->hide();
}

}  // namespace corvanta::agent_cursor
