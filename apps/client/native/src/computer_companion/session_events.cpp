#include "computer_companion/session_events.hpp"

namespace corvanta::computer_companion {

namespace asio = boost::asio;

SessionEvents::SessionEvents(Chooser chooser) : chooser_(chooser) {}

asio::awaitable<bool> SessionEvents::offer(Event event) {
  auto slot = static_cast<std::size_t>(event.source);
  if (closed_) co_return false;
  waiting_[slot] = std::move(event);
  changed_.notify_waiters();
  for (;;) {
    auto changed = changed_.notified();
    if (closed_) {
      waiting_[slot].reset();
      co_return false;
    }
    if (!waiting_[slot]) co_return true;
    co_await std::move(changed);
  }
}

asio::awaitable<SessionEvents::Event> SessionEvents::next() {
  for (;;) {
    auto changed = changed_.notified();
    std::array<bool, source_count> waiting{};
    for (std::size_t i = 0; i < source_count; ++i) waiting[i] = waiting_[i].has_value();
    if (auto chosen = pick(waiting, chooser_() % source_count)) {
      Event event = std::move(*waiting_[*chosen]);
      waiting_[*chosen].reset();
      changed_.notify_waiters();
      co_return event;
    }
    co_await std::move(changed);
  }
}

void SessionEvents::close() {
  closed_ = true;
  changed_.notify_waiters();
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
