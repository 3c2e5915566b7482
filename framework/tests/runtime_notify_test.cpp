/*
 * Tests of Notify, each driving one io_context through the `start`, `settle` and `run_until`
 * helpers. They check that `notify_waiters` completes every wait already begun and keeps no permit
 * for later ones. A wait counts as begun when `notified()` is called, not when it is awaited.
 * Terminal cancellation or destroying the Notify ends a pending wait with `operation_aborted` and
 * leaves other waiters queued.
 */
#include <framework/notify.hpp>

#include <gtest/gtest.h>

#include "io_deadline.hpp"

namespace {

namespace asio = boost::asio;
using framework::Notify;
using test_support::run_until;
using test_support::settle;
using test_support::start;

// Wrapping `notified()` in a coroutine lets a test start it as a task and bind a cancellation
// signal to it.
asio::awaitable<void> wait_on(Notify& notify) { co_await notify.notified(); }

TEST(Notify, WakeCompletesEveryWaitBegunBeforeIt) {
  asio::io_context io;
  Notify notify;
  auto a = start(io, wait_on(notify));
  auto b = start(io, wait_on(notify));
  auto c = start(io, wait_on(notify));
  settle(io);
  // All three must still be pending, so the later wake is what ends them.
  EXPECT_FALSE(a->finished || b->finished || c->finished);

  notify.notify_waiters();
  ASSERT_TRUE(run_until(io, [&] { return a->finished && b->finished && c->finished; }));
  EXPECT_FALSE(a->failure || b->failure || c->failure);
}

TEST(Notify, WakeStoresNoPermitForLaterWaits) {
  asio::io_context io;
  Notify notify;
  // Two wakes with nobody waiting must leave nothing behind for `late`.
  notify.notify_waiters();
  notify.notify_waiters();
  auto late = start(io, wait_on(notify));
  settle(io);
  EXPECT_FALSE(late->finished);

  notify.notify_waiters();
  ASSERT_TRUE(run_until(io, [&] { return late->finished; }));
}

TEST(Notify, WaitBegunBeforeWakeCompletesEvenIfAwaitedOnlyAfterIt) {
  asio::io_context io;
  Notify notify;
  // `begun` is created before the wake and `after` after it, but both are awaited only after the
  // wake.
  auto begun = notify.notified();
  notify.notify_waiters();
  auto after = notify.notified();
  auto early = start(io, std::move(begun));
  auto late = start(io, std::move(after));
  ASSERT_TRUE(run_until(io, [&] { return early->finished; }));
  settle(io);
  // `after` was created after the only wake, so it stays pending until the next one.
  EXPECT_FALSE(late->finished);
  notify.notify_waiters();
  ASSERT_TRUE(run_until(io, [&] { return late->finished; }));
}

TEST(Notify, CancelledWaitEndsAbortedAndOthersStillWake) {
  asio::io_context io;
  Notify notify;
  asio::cancellation_signal cancel;
  auto cancelled = start(io, wait_on(notify), &cancel);
  auto kept = start(io, wait_on(notify));
  settle(io);
  cancel.emit(asio::cancellation_type::terminal);
  ASSERT_TRUE(run_until(io, [&] { return cancelled->finished; }));
  EXPECT_EQ(cancelled->error(), asio::error::operation_aborted);
  // Cancelling one waiter must not wake or disturb the other.
  EXPECT_FALSE(kept->finished);

  notify.notify_waiters();
  ASSERT_TRUE(run_until(io, [&] { return kept->finished; }));
  EXPECT_FALSE(kept->failure);
}

// A wait whose wake has already come ends at once, but not in a task that was cancelled before
// it awaited the wait.
TEST(Notify, AWakeThatCameBeforeTheAwaitIsNoWayRoundCancellation) {
  asio::io_context io;
  Notify notify, gate;
  auto late_await = [&]() -> asio::awaitable<void> {
    auto woken = notify.notified();
    try {
      // The gate wait takes the cancellation, and its exception is swallowed so the task still
      // reaches the await of `woken`.
      co_await gate.notified();
    } catch (const boost::system::system_error&) {
    }
    // For the cancelled task this await must still end with `operation_aborted`, although `woken`
    // was already woken at the wake below.
    co_await std::move(woken);
  };
  asio::cancellation_signal cancel;
  auto cancelled = start(io, late_await(), &cancel);
  auto kept = start(io, late_await());
  settle(io);
  notify.notify_waiters();
  // The wake comes first and the cancellation second, so the wake is already stored in `woken`
  // when the cancellation arrives.
  cancel.emit(asio::cancellation_type::terminal);
  ASSERT_TRUE(run_until(io, [&] { return cancelled->finished; }));
  EXPECT_EQ(cancelled->error(), asio::error::operation_aborted);
  gate.notify_waiters();
  ASSERT_TRUE(run_until(io, [&] { return kept->finished; }));
  EXPECT_FALSE(kept->failure);
}

TEST(Notify, DestroyingItAbortsQueuedWaits) {
  asio::io_context io;
  auto notify = std::make_unique<Notify>();
  auto waiting = start(io, wait_on(*notify));
  settle(io);
  // The Notify is destroyed while `waiting` is still queued on it.
  notify.reset();
  ASSERT_TRUE(run_until(io, [&] { return waiting->finished; }));
  EXPECT_EQ(waiting->error(), asio::error::operation_aborted);
}

}  // namespace
