/*
 * Tests `Runtime::spawn_blocking`, which a task awaits to run a callable off the task's own thread
 * and resume with its result. The checks cover three points. Results may be move-only or lack a
 * default constructor. The work and its captures are released once the task resumes. An exception
 * thrown by the work is rethrown in the awaiting task, and void work runs too.
 */
#include <framework/runtime.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Has no default constructor, so `spawn_blocking` must carry the result without
// default-constructing it.
struct NoDefault {
  explicit NoDefault(std::string text) : text(std::move(text)) {}
  std::string text;
};

asio::awaitable<void> run_off_worker(framework::Runtime& runtime, std::promise<std::pair<bool, std::string>>& outcome) {
  // The id of the thread running the task, taken before any suspension, for comparison with the
  // thread that runs the work.
  auto worker = std::this_thread::get_id();
  auto value = co_await runtime.spawn_blocking(
      [worker] { return NoDefault(std::this_thread::get_id() == worker ? "same thread" : "pool"); });
  // A `unique_ptr` result checks that a move-only value reaches the task.
  auto moved = co_await runtime.spawn_blocking([] { return std::make_unique<int>(3); });
  auto owned = std::make_shared<int>(4);
  auto copy = owned;
  auto read = [copy = std::move(copy)] { return *copy; };  // named: see the note in runtime.hpp
  int seen = co_await runtime.spawn_blocking(std::move(read));
  // The work and its captures are gone exactly once: only `owned` is left.
  outcome.set_value({*moved == 3 && seen == 4 && owned.use_count() == 1, value.text});
}

asio::awaitable<void> run_failing(framework::Runtime& runtime, std::promise<std::string>& outcome) {
  std::string seen;
  try {
    // The explicit `int` return type gives the throwing work a non-void result type.
    co_await runtime.spawn_blocking([]() -> int { throw std::runtime_error("disk gone"); });
  } catch (const std::runtime_error& e) {
    seen = e.what();
  }
  bool ran = false;
  // Void work: `ran` shows it ran before the task resumed.
  co_await runtime.spawn_blocking([&ran] { ran = true; });
  outcome.set_value(ran ? seen : "void work did not run");
}

TEST(RuntimeSpawnBlocking, RunsWorkOffTheWorkersAndResumesWithItsResult) {
  framework::Runtime runtime(2, 2);
  std::promise<std::pair<bool, std::string>> outcome;
  runtime.spawn(run_off_worker(runtime, outcome));
  auto result = outcome.get_future();
  ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
  auto [moved_ok, where] = result.get();
  EXPECT_TRUE(moved_ok);
  // "pool" means the work ran on a thread other than the task's worker.
  EXPECT_EQ(where, "pool");
}

TEST(RuntimeSpawnBlocking, ExceptionOfTheWorkReachesTheAwaitingTask) {
  framework::Runtime runtime(1, 1);
  std::promise<std::string> outcome;
  runtime.spawn(run_failing(runtime, outcome));
  auto result = outcome.get_future();
  ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(result.get(), "disk gone");
}

}  // namespace
