/*
 * An asynchronous mutex for Asio coroutines: lock() suspends the caller until the shared State
 * grants it a Guard, and try_lock() grants one only when the lock is free and nobody is queued.
 * State keeps the locked flag and a FIFO list of waiters behind a std::mutex, and every stored
 * completion is invoked only after that std::mutex is released. Destroying a Guard calls release,
 * which either clears the flag or hands a fresh Guard straight to the front waiter, so the flag
 * stays set while anyone waits. Destroying the AsyncMutex completes every still-queued waiter with
 * operation_aborted.
 */
#include <framework/async_mutex.hpp>
#include <framework/detail/stored_handler.hpp>

#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdint>
#include <list>
#include <mutex>

namespace framework {

namespace asio = boost::asio;
using boost::system::error_code;

// The guard travels inside the completion, so a grant whose task is gone before it resumes is
// released with the discarded completion instead of keeping the lock forever.
struct AsyncMutex::State : std::enable_shared_from_this<AsyncMutex::State> {
  // The id lets a cancellation find its own entry after other waiters have been granted or
  // removed.
  struct Waiter {
    std::uint64_t id;
    detail::StoredHandler<error_code, Guard> done;
  };

  std::mutex mutex;
  bool locked = false;
  // Ids only grow, so a cancellation for a waiter that was already granted finds no matching
  // entry.
  std::uint64_t next_id = 0;
  std::list<Waiter> waiters;

  Guard grant() { return Guard(shared_from_this()); }

  template <class Handler>
  void begin_lock(Handler handler) {
    auto [done, slot] = detail::store_handler<error_code, Guard>(std::move(handler));
    std::unique_lock lock(mutex);
    // Checking the queue as well as the flag keeps FIFO order: a newcomer cannot overtake waiters
    // queued while the lock was briefly free.
    if (!locked && waiters.empty()) {
      locked = true;
      // The completion may resume code that locks or releases this same State, which would
      // deadlock if the std::mutex were still held.
      lock.unlock();
      done(error_code{}, grant());
      return;
    }
    auto id = next_id++;
    waiters.push_back({id, std::move(done)});
    // Only a weak pointer is kept, so a cancellation arriving after the State is gone does
    // nothing.
    detail::on_cancel(slot, [weak = weak_from_this(), id] {
      if (auto alive = weak.lock()) alive->cancel(id);
    });
  }

  void cancel(std::uint64_t id) {
    detail::StoredHandler<error_code, Guard> done;
    {
      std::lock_guard lock(mutex);
      for (auto it = waiters.begin(); it != waiters.end(); ++it) {
        if (it->id != id) continue;
        done = std::move(it->done);
        waiters.erase(it);
        break;
      }
    }
    // The aborted waiter receives an empty Guard, whose destruction releases nothing.
    done(asio::error::operation_aborted, Guard());
  }

  void release() {
    detail::StoredHandler<error_code, Guard> next;
    {
      std::lock_guard lock(mutex);
      if (waiters.empty()) {
        locked = false;
        return;
      }
      // Ownership passes directly to the oldest waiter without clearing locked, so try_grant and
      // begin_lock keep seeing the lock as held.
      next = std::move(waiters.front().done);
      waiters.pop_front();
    }
    next(error_code{}, grant());
  }

  Guard try_grant() {
    std::lock_guard lock(mutex);
    // Refuses even a free lock while waiters are queued, so try_lock cannot jump the queue.
    if (locked || !waiters.empty()) return Guard();
    locked = true;
    return grant();
  }
};

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    // The lock this guard already holds is released before it takes over the other guard's state.
    unlock();
    state_ = std::move(other.state_);
  }
  return *this;
}

AsyncMutex::Guard::~Guard() { unlock(); }

void AsyncMutex::Guard::unlock() {
  // Exchanging to null makes unlock idempotent: the destructor after an explicit unlock finds
  // nothing to release.
  if (auto state = std::exchange(state_, nullptr)) state->release();
}

AsyncMutex::AsyncMutex() : state_(std::make_shared<State>()) {}

AsyncMutex::~AsyncMutex() {
  std::list<State::Waiter> waiters;
  {
    std::lock_guard lock(state_->mutex);
    // Waiters are taken out under the lock and completed outside it, since completions may
    // re-enter the State.
    waiters = std::exchange(state_->waiters, {});
  }
  for (auto& waiter : waiters) waiter.done(asio::error::operation_aborted, Guard());
}

namespace {

asio::awaitable<AsyncMutex::Guard> queue_for_lock(std::shared_ptr<AsyncMutex::State> state) {
  // The initiation captures the shared_ptr, keeping the State alive until begin_lock has queued or
  // granted.
  auto initiation = [state](auto handler) { state->begin_lock(std::move(handler)); };
  auto guard = co_await asio::async_initiate<decltype(asio::use_awaitable), void(error_code, AsyncMutex::Guard)>(
      initiation, asio::use_awaitable);
  co_return guard;
}

}  // namespace

asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() { return queue_for_lock(state_); }

AsyncMutex::Guard AsyncMutex::try_lock() { return state_->try_grant(); }

}  // namespace framework
