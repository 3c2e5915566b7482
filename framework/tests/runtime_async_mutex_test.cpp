/*
 * Tests AsyncMutex. lock() is awaited and queues waiters in order, try_lock returns at once, and
 * the Guard either owns the lock or does not. A Guard releases on destruction and hands ownership
 * over when moved. Most tests drive coroutines on a private io_context through test_support,
 * calling settle after each start so the waiters queue in a known order. The last test runs on
 * Runtime worker threads.
 */
#include <framework/async_mutex.hpp>

#include <gtest/gtest.h>

#include <framework/runtime.hpp>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <atomic>
#include <future>
#include <vector>

#include "io_deadline.hpp"

namespace {

namespace asio = boost::asio;
using framework::AsyncMutex;
using test_support::run_until;
using test_support::settle;
using test_support::start;

// order records who got in and when, holders counts the tasks inside now, and most_holders is the
// peak; a peak above 1 means exclusion failed.
struct Log {
  std::vector<int> order;
  int holders = 0;
  int most_holders = 0;
};

// Takes the lock, stays inside across a few suspensions, and records when it got in.
asio::awaitable<void> take_turn(AsyncMutex& mutex, Log& log, int who) {
  auto guard = co_await mutex.lock();
  log.order.push_back(who);
  log.most_holders = std::max(log.most_holders, ++log.holders);
  // Three posts give the executor back while the lock is held, giving other tasks the chance to
  // slip in if exclusion were broken.
  for (int i = 0; i < 3; ++i) co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  --log.holders;
}

TEST(AsyncMutex, LockIsHandedOverInRequestOrder) {
  asio::io_context io;
  AsyncMutex mutex;
  Log log;
  // The lock is held from outside so that all five tasks must queue.
  auto held = mutex.try_lock();
  ASSERT_TRUE(held.owns_lock());
  std::vector<std::shared_ptr<test_support::TaskOutcome<bool>>> tasks;
  for (int who = 0; who < 5; ++who) {
    tasks.push_back(start(io, take_turn(mutex, log, who)));
    settle(io);  // queues each waiter before the next one asks
  }
  EXPECT_TRUE(log.order.empty());

  held.unlock();
  // Waits until all five have entered and left.
  ASSERT_TRUE(run_until(io, [&] { return log.order.size() == 5 && log.holders == 0; }));
  EXPECT_EQ(log.order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(log.most_holders, 1);
}

TEST(AsyncMutex, CancelledWaiterLeavesQueueWithoutTakingLock) {
  asio::io_context io;
  AsyncMutex mutex;
  Log log;
  auto held = mutex.try_lock();
  asio::cancellation_signal cancel;
  auto first = start(io, take_turn(mutex, log, 1));
  settle(io);
  auto cancelled = start(io, take_turn(mutex, log, 2), &cancel);
  settle(io);
  auto third = start(io, take_turn(mutex, log, 3));
  settle(io);

  // Cancels the middle waiter while it is still queued.
  cancel.emit(asio::cancellation_type::terminal);
  ASSERT_TRUE(run_until(io, [&] { return cancelled->finished; }));
  // lock() throws operation_aborted, so take_turn never records 2.
  EXPECT_EQ(cancelled->error(), asio::error::operation_aborted);

  held.unlock();
  ASSERT_TRUE(run_until(io, [&] { return first->finished && third->finished; }));
  EXPECT_EQ(log.order, (std::vector<int>{1, 3}));
  // A free lock at the end shows the cancelled waiter did not take the lock and leave it taken.
  EXPECT_TRUE(mutex.try_lock().owns_lock());
}

TEST(AsyncMutex, GuardReleasesOnceWhenMovedAndDestroyed) {
  AsyncMutex mutex;
  {
    auto guard = mutex.try_lock();
    ASSERT_TRUE(guard.owns_lock());
    EXPECT_FALSE(mutex.try_lock().owns_lock());
    // Moving empties the source, so only one release happens when the scope ends.
    AsyncMutex::Guard moved = std::move(guard);
    EXPECT_FALSE(guard.owns_lock());
    EXPECT_TRUE(moved.owns_lock());
    EXPECT_FALSE(mutex.try_lock().owns_lock());
  }
  EXPECT_TRUE(mutex.try_lock().owns_lock());
}

TEST(AsyncMutex, FreeLockIsTakenWithoutWaiting) {
  asio::io_context io;
  AsyncMutex mutex;
  Log log;
  auto task = start(io, take_turn(mutex, log, 7));
  ASSERT_TRUE(run_until(io, [&] { return task->finished; }));
  EXPECT_EQ(log.order, std::vector<int>{7});
  EXPECT_TRUE(mutex.try_lock().owns_lock());
}

// Each task enters 20 times, yielding inside each time, and the atomic counter lets the last of
// the eight tasks to finish fulfil the promise.
asio::awaitable<void> count_inside(AsyncMutex& mutex, Log& log, std::atomic<int>& left, std::promise<void>& done) {
  for (int round = 0; round < 20; ++round) {
    auto guard = co_await mutex.lock();
    log.most_holders = std::max(log.most_holders, ++log.holders);
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    --log.holders;
  }
  if (--left == 0) done.set_value();
}

TEST(AsyncMutex, ExcludesTasksOnSeveralWorkerThreads) {
  AsyncMutex mutex;
  Log log;
  std::atomic<int> left = 8;
  std::promise<void> done;
  {
    framework::Runtime runtime(4, 1);
    for (int task = 0; task < 8; ++task) runtime.spawn(count_inside(mutex, log, left, done));
    // The wait is bounded so that a deadlock fails the test instead of hanging it. The scope
    // closes the runtime before log is read.
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  }
  EXPECT_EQ(log.most_holders, 1);
  EXPECT_EQ(log.holders, 0);
}

}  // namespace
