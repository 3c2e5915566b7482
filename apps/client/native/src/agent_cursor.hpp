#pragma once
// The agent cursor: a small click-through overlay window that shows where the agent points and
// clicks. `show_at` glides the overlay to a point on the screen (logical points), pulses it when
// the action presses, and hides it `hide_after` after its last movement unless a later call came;
// `hide` hides it at once. The window is created lazily by the first `show_at` and then kept.
//
// Both calls return at once, may be made from any thread and never report a failure: the work runs
// in a move task on the runtime, and every window request is carried out on the main thread.
// Moves are shown one at a time; a move that is superseded (by a later `show_at` or a `hide`)
// before it has shown the window gives up, so a pending move never brings back a hidden cursor.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace framework {
class AppHandle;
}

namespace corvanta::agent_cursor {

struct CursorTimings {
  std::chrono::nanoseconds step = std::chrono::milliseconds(25);     // between the glide's steps
  std::chrono::nanoseconds hide_after = std::chrono::seconds(6);    // after the glide has ended
};

struct CursorPoint {
  double x = 0, y = 0;
  friend bool operator==(const CursorPoint&, const CursorPoint&) = default;
};

struct CursorState {
  // The target of the last move that ran to its end, without the window offset.
  std::optional<CursorPoint> last_target;
  // Increased by every show_at and every hide.
  std::uint64_t generation = 0;
};

class CursorHost;

class AgentCursor {
 public:
  // Builds the controller without opening a window.
  static std::shared_ptr<AgentCursor> create(framework::AppHandle app, CursorTimings timings = {});
  // The same over any host of the window and of time (tests).
  static std::shared_ptr<AgentCursor> create(std::shared_ptr<CursorHost> host, CursorTimings timings = {});

  void show_at(bool press, double x, double y);
  void hide();

  CursorState state() const;

  // The state shared with every running move task, and the order in which moves use the window.
  struct Shared {
    std::mutex mutex;
    CursorState state;
  };
  struct Sequence;

 private:
  AgentCursor(std::shared_ptr<CursorHost> host, CursorTimings timings);

  std::shared_ptr<CursorHost> host_;
  std::shared_ptr<Shared> cursor_state_;
  std::shared_ptr<Sequence> sequence_;
  CursorTimings timings_;
};

}  // namespace corvanta::agent_cursor
