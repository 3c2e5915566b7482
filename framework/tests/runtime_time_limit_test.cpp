/*
 * Tests `with_time_limit` and TaskTimeLimit. `with_time_limit(limit, op)` yields an optional with
 * the value, or a bool for void operations, that is empty or false when the limit cuts the
 * operation off. It passes on the operation's exception and the caller's cancellation. A timed-out
 * lock, receive or send leaves the mutex or channel as if it had never been tried. A TaskTimeLimit
 * is made for a strand, and its `slot()` must be bound to the task spawned there. Its `run` then
 * ends each operation by its own limit and leaves the task free to await more afterwards.
 */
#include <framework/async_mutex.hpp>
#include <framework/channel.hpp>
#include <framework/notify.hpp>
#include <framework/time_limit.hpp>

#include <gtest/gtest.h>

#include <framework/runtime.hpp>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <atomic>
#include <functional>
#include <future>
#include <stdexcept>
#include <vector>

#include "io_deadline.hpp"

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using framework::with_time_limit;
using test_support::run_until;
using test_support::settle;
using test_support::start;

// Completes with `value` after `delay`; a cancelled timer wait throws here.
asio::awaitable<int> answer_after(std::chrono::milliseconds delay, int value) {
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  co_await timer.async_wait(asio::use_awaitable);
  co_return value;
}

// Throws before its first suspension; the `co_return` makes it a coroutine.
asio::awaitable<void> fail_now() {
  throw std::runtime_error("broken");
  co_return;
}

TEST(TimeLimit, GivesTheValueOfAnOperationFinishedInTime) {
  asio::io_context io;
  auto fast = start(io, with_time_limit(5s, answer_after(1ms, 42)));
  auto slow = start(io, with_time_limit(1ms, answer_after(5s, 7)));
  ASSERT_TRUE(run_until(io, [&] { return fast->finished && slow->finished; }));
  EXPECT_EQ(*fast->value, std::optional<int>(42));
  // The 1ms limit cuts the 5s wait short, giving an empty optional.
  EXPECT_EQ(*slow->value, std::nullopt);
}

TEST(TimeLimit, VoidOperationReportsWhetherItFinished) {
  asio::io_context io;
  framework::Notify notify;
  // Nothing notifies, so the 5ms limit ends the wait and gives false.
  auto missed = start(io, with_time_limit(5ms, notify.notified()));
  ASSERT_TRUE(run_until(io, [&] { return missed->finished; }));
  EXPECT_FALSE(*missed->value);

  auto woken = start(io, with_time_limit(5s, notify.notified()));
  settle(io);
  notify.notify_waiters();
  ASSERT_TRUE(run_until(io, [&] { return woken->finished; }));
  EXPECT_TRUE(*woken->value);
}

TEST(TimeLimit, FailureOfTheOperationPropagates) {
  asio::io_context io;
  auto failed = start(io, with_time_limit(5s, fail_now()));
  ASSERT_TRUE(run_until(io, [&] { return failed->finished; }));
  EXPECT_TRUE(failed->failure);
}

TEST(TimeLimit, TimedOutLockWaitNeverTakesTheLock) {
  asio::io_context io;
  framework::AsyncMutex mutex;
  auto held = mutex.try_lock();
  // Both waits queue behind `held`. The first times out after 5ms while the lock is still held.
  auto timed_out = start(io, with_time_limit(5ms, mutex.lock()));
  auto queued_later = start(io, with_time_limit(5s, mutex.lock()));
  ASSERT_TRUE(run_until(io, [&] { return timed_out->finished; }));
  EXPECT_FALSE(timed_out->value->has_value());

  held.unlock();
  ASSERT_TRUE(run_until(io, [&] { return queued_later->finished; }));
  ASSERT_TRUE(queued_later->value->has_value());
  EXPECT_TRUE((*queued_later->value)->owns_lock());
  // Dropping the guard must leave the mutex free; `try_lock` succeeding shows the timed-out wait
  // did not take it.
  queued_later->value.reset();
  EXPECT_TRUE(mutex.try_lock().owns_lock());
}

TEST(TimeLimit, TimedOutReceiveLeavesTheNextValueInTheChannel) {
  asio::io_context io;
  framework::BoundedChannel<int> channel(1);
  auto timed_out = start(io, with_time_limit(5ms, channel.receive()));
  ASSERT_TRUE(run_until(io, [&] { return timed_out->finished; }));
  EXPECT_FALSE(timed_out->value->has_value());

  // `try_send` succeeding on a channel of capacity 1 shows that the timed-out receive consumed
  // nothing and left no claim.
  EXPECT_TRUE(channel.try_send(11));
  auto received = start(io, with_time_limit(5s, channel.receive()));
  ASSERT_TRUE(run_until(io, [&] { return received->finished; }));
  EXPECT_EQ(**received->value, std::optional<int>(11));
}

TEST(TimeLimit, TimedOutSendIsWithdrawn) {
  asio::io_context io;
  framework::BoundedChannel<int> channel(1);
  EXPECT_TRUE(channel.try_send(1));
  // The channel is full with 1, so the send of 2 waits and is cut off after 5ms.
  auto timed_out = start(io, with_time_limit(5ms, channel.send(2)));
  ASSERT_TRUE(run_until(io, [&] { return timed_out->finished; }));
  EXPECT_FALSE(timed_out->value->has_value());

  auto first = start(io, channel.receive());
  ASSERT_TRUE(run_until(io, [&] { return first->finished; }));
  EXPECT_EQ(**first->value, 1);
  // Because the withdrawn 2 never entered, `try_send(3)` finds room and the next receive gives 3,
  // not 2.
  EXPECT_TRUE(channel.try_send(3));
  auto second = start(io, channel.receive());
  ASSERT_TRUE(run_until(io, [&] { return second->finished; }));
  EXPECT_EQ(**second->value, 3);
}

TEST(TimeLimit, TimedOutOneshotReceiveCanBeRepeated) {
  asio::io_context io;
  auto [tx, rx] = framework::oneshot<int>();
  auto timed_out = start(io, with_time_limit(5ms, rx.receive()));
  ASSERT_TRUE(run_until(io, [&] { return timed_out->finished; }));
  EXPECT_FALSE(timed_out->value->has_value());

  // The timed-out receive left the oneshot usable, so the send succeeds and a second receive gets
  // the value.
  EXPECT_TRUE(tx.send(5));
  auto received = start(io, with_time_limit(5s, rx.receive()));
  ASSERT_TRUE(run_until(io, [&] { return received->finished; }));
  EXPECT_EQ(**received->value, std::optional<int>(5));
}

TEST(TimeLimit, CancellingTheCallerCancelsTheOperation) {
  asio::io_context io;
  framework::Notify notify;
  asio::cancellation_signal cancel;
  auto task = start(io, with_time_limit(5s, notify.notified()), &cancel);
  settle(io);
  cancel.emit(asio::cancellation_type::terminal);
  // The 5s limit is far off, so ending within 2s shows that the caller's cancellation reached the
  // wait.
  ASSERT_TRUE(run_until(io, [&] { return task->finished; }, 2s));
  EXPECT_EQ(task->error(), asio::error::operation_aborted);
}

TEST(TimeLimit, CallersCancelledAtAnyMomentAcrossThreadsAllEndCancelled) {
  // The caller's cancellation may come before, while or after the operation starts on its strand.
  constexpr int tasks = 200;
  std::atomic<int> aborted = 0, ended = 0;
  std::promise<void> done;
  framework::Notify never;
  {
    framework::Runtime runtime(4, 1);
    std::vector<std::shared_ptr<asio::cancellation_signal>> signals;
    for (int i = 0; i < tasks; ++i) {
      // Each task gets its own strand, and its cancellation is posted to that strand right after
      // the spawn. So the cancellation may land before, during or after the operation's start.
      auto strand = asio::make_strand(runtime.executor());
      auto signal = std::make_shared<asio::cancellation_signal>();
      signals.push_back(signal);
      asio::co_spawn(strand, with_time_limit(10s, never.notified()),
                     asio::bind_cancellation_slot(signal->slot(), [&](std::exception_ptr failure, bool) {
                       try {
                         if (failure) std::rethrow_exception(failure);
                       } catch (const boost::system::system_error& error) {
                         if (error.code() == asio::error::operation_aborted) ++aborted;
                       }
                       // The last handler releases the wait below.
                       if (++ended == tasks) done.set_value();
                     }));
      asio::post(strand, [signal] { signal->emit(asio::cancellation_type::terminal); });
    }
    ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
  }
  EXPECT_EQ(aborted.load(), tasks);
}

// The producer and consumers each take the channel by value. The sum check relies on these copies
// reaching the same channel.
asio::awaitable<void> produce(framework::BoundedChannel<int> channel, int count) {
  for (int value = 1; value <= count; ++value) co_await channel.send(value);
  // Closing lets each consumer's receive yield empty once the channel is drained.
  channel.close();
}

asio::awaitable<void> consume(framework::BoundedChannel<int> channel, std::atomic<long>& sum, std::atomic<int>& left,
                              std::promise<void>& done) {
  for (;;) {
    // A 200 microsecond limit makes many receives race their limits against sends from the
    // producer.
    auto received = co_await with_time_limit(std::chrono::microseconds(200), channel.receive());
    if (!received) continue;  // timed out; the value, if any, is still in the channel
    if (!*received) break;    // closed and drained
    sum += **received;
  }
  if (--left == 0) done.set_value();
}

TEST(TimeLimit, ReceivesRacingTheirTimeLimitsLoseNoValueAcrossThreads) {
  std::atomic<long> sum = 0;
  std::atomic<int> left = 4;
  std::promise<void> done;
  {
    framework::Runtime runtime(4, 1);
    framework::BoundedChannel<int> channel(2);
    for (int i = 0; i < 4; ++i) runtime.spawn(consume(channel, sum, left, done));
    runtime.spawn(produce(channel, 300));
    ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
  }
  // 1 + 2 + ... + 300 = 45150, so every value was received exactly once across the four consumers.
  EXPECT_EQ(sum.load(), 300L * 301 / 2);
}

// The limit inside the task: the task is spawned with the limit's slot and, after the run, waits
// once more, which the limit must no longer cancel.
struct InTask {
  // `finished` is set by the completion handler. `waited_after` shows that the task kept running
  // after `run` returned.
  bool finished = false, waited_after = false;
  std::optional<int> value;
  std::exception_ptr failure;
};

// `as_tuple` turns a cancelled timer wait into a result instead of an exception, so the value
// still comes after a cut.
asio::awaitable<int> answer_even_if_cancelled(std::chrono::milliseconds delay, int value) {
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  co_return value;
}

asio::awaitable<int> notified_as(framework::Notify& notify, int value) {
  co_await notify.notified();
  co_return value;
}

asio::awaitable<int> fail_after(std::chrono::milliseconds delay) {
  co_await answer_after(delay, 0);
  throw std::runtime_error("broken");
}

// After `run`, a further 1ms wait must complete. If the limit had left the task cancelled, that
// wait would throw and `waited_after` would stay false.
asio::awaitable<std::optional<int>> limited(std::shared_ptr<framework::TaskTimeLimit> limit, std::chrono::milliseconds l,
                                            asio::awaitable<int> op, std::shared_ptr<InTask> outcome) {
  auto value = co_await limit->run(l, std::move(op));
  co_await answer_after(1ms, 0);
  outcome->waited_after = true;
  co_return value;
}

// Spawns `limited` on a new strand with the TaskTimeLimit's slot bound as its cancellation slot.
// The handler captures `time_limit`, which keeps it alive until the task ends.
template <class Executor>
std::shared_ptr<InTask> start_limited(Executor executor, std::chrono::milliseconds limit, asio::awaitable<int> op,
                                      std::function<void()> ended = {}) {
  auto outcome = std::make_shared<InTask>();
  asio::any_io_executor strand = asio::make_strand(executor);
  auto time_limit = std::make_shared<framework::TaskTimeLimit>(strand);
  auto slot = time_limit->slot();
  asio::co_spawn(strand, limited(time_limit, limit, std::move(op), outcome),
                 asio::bind_cancellation_slot(slot, [outcome, time_limit, ended](std::exception_ptr failure,
                                                                                 std::optional<int> value) {
                   outcome->finished = true;
                   outcome->failure = failure;
                   outcome->value = value;
                   // Lets a test count completions across threads.
                   if (ended) ended();
                 }));
  return outcome;
}

// The limits are kept by one timer of the context, armed a linger ahead at most.
TEST(TaskTimeLimit, EachOperationEndsByItsOwnLimitWhateverCameBeforeAndLeavesTheTaskUncancelled) {
  // One after another on one context: a limit nearer than the armed moment, one beyond a linger
  // (the timer must be armed again when it passes), and operations that finish in time between.
  struct Case {
    std::chrono::milliseconds limit;
    std::function<asio::awaitable<int>()> op;
    std::optional<int> expected;
    bool fails;
  };
  // Case 4's 350ms limit is the one the test's own comment calls beyond a linger. The cases run in
  // order on one context, so each limit is armed after the one before it ended.
  const Case cases[] = {
      {5s, [] { return answer_after(1ms, 1); }, 1, false},
      {20ms, [] { return answer_after(5s, 2); }, std::nullopt, false},
      {5s, [] { return answer_after(1ms, 3); }, 3, false},
      {350ms, [] { return answer_after(5s, 4); }, std::nullopt, false},
      {5s, [] { return answer_after(1ms, 5); }, 5, false},
      {1ms, [] { return answer_after(5s, 6); }, std::nullopt, false},
      // A value that comes despite the cut wins.
      {20ms, [] { return answer_even_if_cancelled(5s, 7); }, 7, false},
      {5s, [] { return fail_after(1ms); }, std::nullopt, true},
  };
  asio::io_context io;
  int n = 0;
  for (const auto& c : cases) {
    ++n;
    // Cases run one at a time, each on a fresh strand of the same context.
    auto task = start_limited(io.get_executor(), c.limit, c.op());
    ASSERT_TRUE(run_until(io, [&] { return task->finished; })) << "case " << n;
    EXPECT_EQ(static_cast<bool>(task->failure), c.fails) << "case " << n;
    // When the operation throws, `limited` ends before its after-wait, so only the failure is
    // checked.
    if (c.fails) continue;
    EXPECT_EQ(task->value, c.expected) << "case " << n;
    EXPECT_TRUE(task->waited_after) << "case " << n;
  }
}

TEST(TaskTimeLimit, OperationsAtOnceEndByTheirOwnLimits) {
  asio::io_context io;
  framework::Notify notify;
  auto long_wait = start_limited(io.get_executor(), 5s, answer_after(300ms, 1));
  auto short_wait = start_limited(io.get_executor(), 30ms, answer_after(5s, 2));
  auto missed = start_limited(io.get_executor(), 150ms, notified_as(notify, 3));
  auto woken = start_limited(io.get_executor(), 5s, notified_as(notify, 4));
  // The short 30ms limit and the 150ms one must both expire before the notify. So `missed` times
  // out while `woken`, with 5s, is still waiting.
  ASSERT_TRUE(run_until(io, [&] { return short_wait->finished && missed->finished; }));
  notify.notify_waiters();
  ASSERT_TRUE(run_until(io, [&] { return long_wait->finished && woken->finished; }));
  EXPECT_EQ(short_wait->value, std::nullopt);
  EXPECT_EQ(missed->value, std::nullopt);
  EXPECT_EQ(long_wait->value, std::optional<int>(1));
  EXPECT_EQ(woken->value, std::optional<int>(4));
}

TEST(TaskTimeLimit, AContextRunsOutOfWorkSoonAfterItsLastLimitedOperation) {
  // The timer is armed a linger ahead, not at the hour's end: the loop ends on its own.
  asio::io_context io;
  // The limit is an hour but the operation takes 1ms. The context should still run out of work
  // well within 30s.
  auto task = start_limited(io.get_executor(), 1h, answer_after(1ms, 9));
  io.run_for(30s);
  EXPECT_TRUE(io.stopped()) << "the shared timer kept the context busy";
  ASSERT_TRUE(task->finished);
  EXPECT_EQ(task->value, std::optional<int>(9));
}

TEST(TaskTimeLimit, RefusesToRunInATaskSpawnedWithoutItsSlot) {
  asio::io_context io;
  auto strand = asio::make_strand(io);
  auto time_limit = std::make_shared<framework::TaskTimeLimit>(strand);
  std::exception_ptr failure;
  bool finished = false;
  // `run` is started directly without binding `time_limit->slot()`, so it must fail with
  // `logic_error`.
  asio::co_spawn(strand, time_limit->run(5s, answer_after(1ms, 1)), [&](std::exception_ptr e, std::optional<int>) {
    failure = e;
    finished = true;
  });
  ASSERT_TRUE(run_until(io, [&] { return finished; }));
  ASSERT_TRUE(failure);
  EXPECT_THROW(std::rethrow_exception(failure), std::logic_error);
}

TEST(TaskTimeLimit, LimitsOnManyStrandsAcrossThreadsEachEndRight) {
  constexpr int tasks = 200;
  std::atomic<int> in_time = 0, timed_out = 0, ended = 0;
  std::promise<void> done;
  std::vector<std::shared_ptr<InTask>> outcomes;
  {
    framework::Runtime runtime(4, 1);
    for (int i = 0; i < tasks; ++i) {
      bool fast = i % 2 == 0;
      // Even `i`: a 10s limit and 1 to 5ms of work, giving the value `i`. Odd `i`: a limit of 1 to
      // 40ms and 10s of work, giving nothing; for example `i = 3` gets a 4ms limit.
      auto limit = fast ? std::chrono::milliseconds(10s) : std::chrono::milliseconds(1 + i % 40);
      auto takes = fast ? std::chrono::milliseconds(1 + i % 5) : std::chrono::milliseconds(10s);
      outcomes.push_back(start_limited(runtime.executor(), limit, answer_after(takes, i), [&] {
        if (++ended == tasks) done.set_value();
      }));
    }
    ASSERT_EQ(done.get_future().wait_for(20s), std::future_status::ready);
  }
  for (int i = 0; i < tasks; ++i) {
    const auto& outcome = *outcomes[i];
    EXPECT_FALSE(outcome.failure) << i;
    EXPECT_TRUE(outcome.waited_after) << i;
    if (outcome.value == std::optional<int>(i)) ++in_time;
    if (!outcome.value) ++timed_out;
  }
  // Of 200 tasks, the 100 even ones finish in time and the 100 odd ones time out.
  EXPECT_EQ(in_time.load(), tasks / 2);
  EXPECT_EQ(timed_out.load(), tasks / 2);
}

}  // namespace
