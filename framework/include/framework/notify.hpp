#pragma once
// A wake-all notification for tasks on the runtime. `notify_waiters` completes every wait begun
// before it and stores no permit: a wait begun after a wake waits for the next one.
//
// A wait begins when `notified()` is called, not when its result is first awaited, so a task can
// begin the wait, check its condition, and only then suspend without missing a wake that lands in
// between:
//
//     auto woken = notify.notified();
//     if (!still_wanted()) co_return;
//     co_await std::move(woken);
//
// Waits honour per-operation cancellation (they then end with asio::error::operation_aborted).
// Every member may be called from any thread. Destroying a Notify aborts the waits still queued.

#include <boost/asio/awaitable.hpp>
#include <memory>

namespace framework {

class Notify {
 public:
  Notify();
  ~Notify();
  Notify(const Notify&) = delete;
  Notify& operator=(const Notify&) = delete;

  void notify_waiters();
  boost::asio::awaitable<void> notified();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace framework
