/*
 * Tests the SharedDeadlines keeper that `SharedDeadlines::of` gives for a context. `enter`
 * registers a Watch with a deadline and an executor, and `leave` withdraws it. The keeper's timer
 * is armed at most a linger ahead, so a context with only distant deadlines still runs out of
 * work. The checks cover four points. A watch is told once, never before its deadline, and on the
 * thread running the context. A nearer deadline entered later is not delayed. Strands on several
 * threads each get one call. Shutting the context down releases every watch it holds.
 */
#include <framework/shared_deadlines.hpp>

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "io_deadline.hpp"

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using framework::SharedDeadlines;
using clock_type = std::chrono::steady_clock;
using test_support::run_until;

// Records when it was told, and on which thread.
struct DeadlineRecorder : SharedDeadlines::Watch {
  // Called by the keeper when the deadline has passed; it records the time and thread and counts
  // the call.
  void passed() override {
    told_at = clock_type::now();
    thread = std::this_thread::get_id();
    ++times;
  }
  // Atomic because in the strand test the calls arrive on several pool threads.
  std::atomic<int> times = 0;
  clock_type::time_point told_at;
  std::thread::id thread;
};

TEST(SharedDeadlines, AWatchIsToldOnceItsDeadlinePassesOnTheContextsThread) {
  asio::io_context io;
  auto& keeper = SharedDeadlines::of(io.get_executor());
  // Past and near deadlines, and one beyond a linger, for which the timer is armed again.
  for (auto limit : {-5ms, 0ms, 20ms, SharedDeadlines::linger * 3 / 2}) {
    auto watch = std::make_shared<DeadlineRecorder>();
    auto deadline = clock_type::now() + limit;
    keeper.enter(watch, deadline, io.get_executor());
    ASSERT_TRUE(run_until(io, [&] { return watch->times > 0; })) << limit.count() << " ms";
    // The watch must never be told before its deadline.
    EXPECT_GE(watch->told_at, deadline);
    EXPECT_EQ(watch->thread, std::this_thread::get_id());
    // `restart` lets the context run again after `run_until` returned. The extra 30ms shows that
    // no second call follows.
    io.restart();
    io.run_for(30ms);
    EXPECT_EQ(watch->times, 1);
  }
}

TEST(SharedDeadlines, AWatchThatLeftIsNotTold) {
  asio::io_context io;
  auto& keeper = SharedDeadlines::of(io.get_executor());
  auto left = std::make_shared<DeadlineRecorder>(), stays = std::make_shared<DeadlineRecorder>();
  keeper.enter(left, clock_type::now() + 10ms, io.get_executor());
  // `left` is entered twice. The single `leave` below must withdraw both entries, since
  // `left->times` is expected to stay 0.
  keeper.enter(left, clock_type::now() + 20ms, io.get_executor());
  keeper.enter(stays, clock_type::now() + 30ms, io.get_executor());
  keeper.leave(*left);
  ASSERT_TRUE(run_until(io, [&] { return stays->times > 0; }));
  io.restart();
  io.run_for(50ms);
  EXPECT_EQ(left->times, 0);
}

TEST(SharedDeadlines, ANearerDeadlineIsKeptThoughTheTimerWasArmedLater) {
  asio::io_context io;
  auto& keeper = SharedDeadlines::of(io.get_executor());
  auto later = std::make_shared<DeadlineRecorder>(), nearer = std::make_shared<DeadlineRecorder>();
  keeper.enter(later, clock_type::now() + 5s, io.get_executor());
  auto began = clock_type::now();
  keeper.enter(nearer, began + 10ms, io.get_executor());
  ASSERT_TRUE(run_until(io, [&] { return nearer->times > 0; }));
  // Being told within a linger of `began` shows that the 10ms deadline did not wait for the 5s
  // one.
  EXPECT_LT(nearer->told_at - began, SharedDeadlines::linger);
  EXPECT_EQ(later->times, 0);
  keeper.leave(*later);
}

TEST(SharedDeadlines, AContextRunsOutOfWorkWithinALingerOfItsLastDeadline) {
  asio::io_context io;
  auto& keeper = SharedDeadlines::of(io.get_executor());
  auto watch = std::make_shared<DeadlineRecorder>();
  // The deadline is an hour away and withdrawn at once. Because the timer is armed at most a
  // linger ahead, the context should stop within about two lingers, not an hour.
  keeper.enter(watch, clock_type::now() + 1h, io.get_executor());
  keeper.leave(*watch);
  auto began = clock_type::now();
  io.run_for(30s);
  EXPECT_TRUE(io.stopped());
  EXPECT_LT(clock_type::now() - began, 2 * SharedDeadlines::linger + 500ms);
  EXPECT_EQ(watch->times, 0);
}

TEST(SharedDeadlines, WatchesOnStrandsOfAPoolAreEachToldOnce) {
  constexpr int watches = 100;
  asio::io_context io;
  auto& keeper = SharedDeadlines::of(io.get_executor());
  std::vector<std::shared_ptr<DeadlineRecorder>> recorders;
  for (int i = 0; i < watches; ++i) {
    recorders.push_back(std::make_shared<DeadlineRecorder>());
    // `i % 30` spreads the deadlines over 0 to 29ms, each on its own strand, so calls on different
    // strands can run at the same time.
    keeper.enter(recorders.back(), clock_type::now() + std::chrono::milliseconds(i % 30),
                 asio::make_strand(io.get_executor()));
  }
  std::vector<std::thread> threads;
  // Three threads run the same context, and each must see its recorder told exactly once.
  for (int i = 0; i < 3; ++i) threads.emplace_back([&io] { io.run_for(5s); });
  for (auto& thread : threads) thread.join();
  for (const auto& recorder : recorders) EXPECT_EQ(recorder->times, 1);
}

TEST(SharedDeadlines, AContextShutDownLetsGoOfItsWatches) {
  std::weak_ptr<DeadlineRecorder> kept;
  {
    asio::io_context io;
    auto watch = std::make_shared<DeadlineRecorder>();
    kept = watch;
    // Only the keeper owns the watch. `kept` expires only if the keeper drops it when the context
    // is destroyed at the end of this block.
    SharedDeadlines::of(io.get_executor()).enter(std::move(watch), clock_type::now() + 1h, io.get_executor());
  }
  EXPECT_TRUE(kept.expired());
}

}  // namespace
