/*
 * Lets coroutines wait for the next call to notify_waiters. A shared State counts wakes, and
 * notified() records the count when it is called, so a wake that comes between calling and
 * awaiting still ends the wait. Pending waiters are stored handlers in a list: notify_waiters
 * takes them all under the lock and completes them with success outside it, cancellation removes
 * one and completes it as aborted, and destroying the Notify aborts all that remain.
 */
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdint>
#include <framework/detail/stored_handler.hpp>
#include <framework/notify.hpp>
#include <list>
#include <mutex>

namespace framework {

namespace asio = boost::asio;
using boost::system::error_code;

struct Notify::State {
  struct Waiter {
    std::uint64_t id;
    detail::StoredHandler<error_code> done;
  };

  std::mutex mutex;
  std::uint64_t wakes = 0;  // how many wakes have happened; a wait remembers the count it began at
  std::uint64_t next_id = 0;
  std::list<Waiter> waiters;

  // Finds the waiter by id and completes it outside the lock. A waiter already taken by a wake is
  // no longer in the list, so nothing is moved out.
  void cancel(std::uint64_t id) {
    detail::StoredHandler<error_code> done;
    {
      std::lock_guard lock(mutex);
      for (auto it = waiters.begin(); it != waiters.end(); ++it) {
        if (it->id != id) continue;
        done = std::move(it->done);
        waiters.erase(it);
        break;
      }
    }
    done(asio::error::operation_aborted);
  }

  // The count rises under the same lock that registration checks, so a waiter arriving afterwards
  // sees the change and does not wait.
  std::list<Waiter> take_all() {
    std::lock_guard lock(mutex);
    ++wakes;
    return std::exchange(waiters, {});
  }
};

namespace {

asio::awaitable<void> wait_for_wake(std::shared_ptr<Notify::State> state, std::uint64_t begun_at) {
  // A wake that has already come ends the wait at once, without a round through the scheduler.
  // (Asio ends a cancelled task where it awaits this coroutine, before it gets here.)
  {
    std::lock_guard lock(state->mutex);
    if (state->wakes != begun_at) co_return;
  }
  // Checks again under the lock, because a wake may land between the first check and registration.
  auto initiation = [state, begun_at](auto handler) {
    auto [done, slot] = detail::store_handler<error_code>(std::move(handler));
    std::unique_lock lock(state->mutex);
    if (state->wakes != begun_at) {
      lock.unlock();
      done(error_code{});
      return;
    }
    auto id = state->next_id++;
    state->waiters.push_back({id, std::move(done)});
    // Cancellation holds the state weakly, so a pending cancel slot does not keep the state alive.
    detail::on_cancel(slot, [weak = std::weak_ptr(state), id] {
      if (auto alive = weak.lock()) alive->cancel(id);
    });
  };
  co_await asio::async_initiate<decltype(asio::use_awaitable), void(error_code)>(initiation, asio::use_awaitable);
}

}  // namespace

Notify::Notify() : state_(std::make_shared<State>()) {}

// Waiters still pending are aborted outside the lock.
Notify::~Notify() {
  std::list<State::Waiter> waiters;
  {
    std::lock_guard lock(state_->mutex);
    waiters = std::exchange(state_->waiters, {});
  }
  for (auto& waiter : waiters) waiter.done(asio::error::operation_aborted);
}

void Notify::notify_waiters() {
  for (auto& waiter : state_->take_all()) waiter.done(error_code{});
}

// Example: called when the count is 3, then notify_waiters raises it to 4 before the first await,
// so the await returns at once.
asio::awaitable<void> Notify::notified() {
  std::uint64_t begun_at;
  {
    std::lock_guard lock(state_->mutex);
    begun_at = state_->wakes;
  }
  return wait_for_wake(state_, begun_at);
}

}  // namespace framework
