#include <framework/async_mutex.hpp>
#include <framework/channel.hpp>
#include <framework/notify.hpp>
#include <framework/time_limit.hpp>

#include <gtest/gtest.h>

#include <framework/runtime.hpp>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <atomic>
#include <future>
#include <stdexcept>

#include "io_deadline.hpp"

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using framework::with_time_limit;
using test_support::run_until;
using test_support::settle;
using test_support::start;

asio::awaitable<int> answer_after(std::chrono::milliseconds delay, int value) {
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  co_await timer.async_wait(asio::use_awaitable);
  co_return value;
}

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
  EXPECT_EQ(*slow->value, std::nullopt);
}

TEST(TimeLimit, VoidOperationReportsWhetherItFinished) {
  asio::io_context io;
  framework::Notify notify;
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
  auto timed_out = start(io, with_time_limit(5ms, mutex.lock()));
  auto queued_later = start(io, with_time_limit(5s, mutex.lock()));
  ASSERT_TRUE(run_until(io, [&] { return timed_out->finished; }));
  EXPECT_FALSE(timed_out->value->has_value());

  held.unlock();
  ASSERT_TRUE(run_until(io, [&] { return queued_later->finished; }));
  ASSERT_TRUE(queued_later->value->has_value());
  EXPECT_TRUE((*queued_later->value)->owns_lock());
  queued_later->value.reset();
  EXPECT_TRUE(mutex.try_lock().owns_lock());
}

TEST(TimeLimit, TimedOutReceiveLeavesTheNextValueInTheChannel) {
  asio::io_context io;
  framework::BoundedChannel<int> channel(1);
  auto timed_out = start(io, with_time_limit(5ms, channel.receive()));
  ASSERT_TRUE(run_until(io, [&] { return timed_out->finished; }));
  EXPECT_FALSE(timed_out->value->has_value());

  EXPECT_TRUE(channel.try_send(11));
  auto received = start(io, with_time_limit(5s, channel.receive()));
  ASSERT_TRUE(run_until(io, [&] { return received->finished; }));
  EXPECT_EQ(**received->value, std::optional<int>(11));
}

TEST(TimeLimit, TimedOutSendIsWithdrawn) {
  asio::io_context io;
  framework::BoundedChannel<int> channel(1);
  EXPECT_TRUE(channel.try_send(1));
  auto timed_out = start(io, with_time_limit(5ms, channel.send(2)));
  ASSERT_TRUE(run_until(io, [&] { return timed_out->finished; }));
  EXPECT_FALSE(timed_out->value->has_value());

  auto first = start(io, channel.receive());
  ASSERT_TRUE(run_until(io, [&] { return first->finished; }));
  EXPECT_EQ(**first->value, 1);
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
                       if (++ended == tasks) done.set_value();
                     }));
      asio::post(strand, [signal] { signal->emit(asio::cancellation_type::terminal); });
    }
    ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
  }
  EXPECT_EQ(aborted.load(), tasks);
}

asio::awaitable<void> produce(framework::BoundedChannel<int> channel, int count) {
  for (int value = 1; value <= count; ++value) co_await channel.send(value);
  channel.close();
}

asio::awaitable<void> consume(framework::BoundedChannel<int> channel, std::atomic<long>& sum, std::atomic<int>& left,
                              std::promise<void>& done) {
  for (;;) {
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
  EXPECT_EQ(sum.load(), 300L * 301 / 2);
}

}  // namespace
