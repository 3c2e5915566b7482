/*
 * Serves offered events one at a time. An offer made while none is served runs the server at once;
 * otherwise it parks its event in its source's slot and waits on the shared notify until pass_turn
 * grants that slot. The serving, granted and closed state and the one notify are shared by offer,
 * close, ended and tasks_ended.
 */
#include "computer_companion/session_events.hpp"

namespace corvanta::computer_companion {

namespace asio = boost::asio;

SessionEvents::SessionEvents(Chooser chooser, Server server) : chooser_(chooser), server_(std::move(server)) {}

asio::awaitable<bool> SessionEvents::offer(Event event) {
  auto slot = static_cast<std::size_t>(event.source);
  if (closed_) co_return false;
  if (serving_) {
    waiting_[slot] = std::move(event);
    for (;;) {
      auto changed = changed_.notified();
      if (closed_) {
        waiting_[slot].reset();
        co_return false;
      }
      if (granted_ == slot) break;
      co_await std::move(changed);
    }
    // serving_ is still true from pass_turn, so only this woken offer can be served next; it
    // clears the grant itself.
    granted_.reset();
    event = std::move(*waiting_[slot]);
    waiting_[slot].reset();
  }
  serving_ = true;
  bool goes_on = co_await server_(std::move(event));
  serving_ = false;
  // A false from the server closes the events, which wakes every parked offer (each then gives
  // false) and ended().
  if (!goes_on) close();
  if (closed_) co_return false;
  pass_turn();
  co_return true;
}

void SessionEvents::pass_turn() {
  std::array<bool, source_count> waiting{};
  for (std::size_t i = 0; i < source_count; ++i) waiting[i] = waiting_[i].has_value();
  // Example: the chooser gives 6, so start is 6 % 4 = 2; with Wake and Frame waiting, pick looks
  // at Queue, then Frame, and grants slot 3.
  if (auto chosen = pick(waiting, chooser_() % source_count)) {
    // Held for the chosen event until its task takes it up, so no later offer slips in first.
    serving_ = true;
    granted_ = chosen;
    changed_.notify_waiters();
  }
}

void SessionEvents::close() {
  closed_ = true;
  changed_.notify_waiters();
}

asio::awaitable<void> SessionEvents::ended() {
  for (;;) {
    auto changed = changed_.notified();
    if (closed_) co_return;
    co_await std::move(changed);
  }
}

void SessionEvents::task_ended() {
  --tasks_;
  changed_.notify_waiters();
}

asio::awaitable<void> SessionEvents::tasks_ended() {
  for (;;) {
    auto changed = changed_.notified();
    if (tasks_ == 0) co_return;
    co_await std::move(changed);
  }
}

std::optional<std::size_t> SessionEvents::pick(const std::array<bool, source_count>& waiting, std::size_t start) {
  for (std::size_t step = 0; step < source_count; ++step) {
    std::size_t index = (start + step) % source_count;
    if (waiting[index]) return index;
  }
  return std::nullopt;
}

}  // namespace corvanta::computer_companion
