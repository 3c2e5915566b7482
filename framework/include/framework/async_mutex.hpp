#pragma once
// An asynchronous mutex guarding no data, for tasks on the runtime that must run one at a time.
// The lock is granted strictly first come, first served: a waiter queued earlier always gets it
// before a later one, and unlocking hands it straight to the oldest waiter. A waiter cancelled
// while queued (per-operation cancellation, e.g. under a time limit) leaves the queue without
// taking the lock; its `lock()` ends with asio::error::operation_aborted.
//
// The lock is held by a movable `Guard` and released when the guard is destroyed or `unlock`ed.
// A guard may outlive the mutex. Every member may be called from any thread.

#include <boost/asio/awaitable.hpp>
#include <memory>

namespace framework {

class AsyncMutex {
 public:
  struct State;

  class Guard {
   public:
    Guard() = default;
    Guard(Guard&& other) noexcept = default;
    Guard& operator=(Guard&& other) noexcept;
    ~Guard();

    bool owns_lock() const { return state_ != nullptr; }
    void unlock();

   private:
    friend struct AsyncMutex::State;
    explicit Guard(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  AsyncMutex();
  ~AsyncMutex();
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  boost::asio::awaitable<Guard> lock();

  // Takes the lock only when it is free and nobody is queued for it.
  Guard try_lock();

 private:
  std::shared_ptr<State> state_;
};

}  // namespace framework
