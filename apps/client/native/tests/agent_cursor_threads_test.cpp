// The agent cursor on a real multi-threaded runtime, called from several threads at once, with a
// main thread of its own: whatever the interleaving, one window is built and a final hide leaves
// it hidden for good.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <condition_variable>
#include <deque>
#include <future>
#include <framework/notify.hpp>
#include <framework/runtime.hpp>
#include <random>
#include <thread>

#include "agent_cursor.hpp"
#include "agent_cursor/cursor_host.hpp"

namespace corvanta::agent_cursor {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// sleep() compares against exactly this duration and parks the coroutine on `release` instead of
// waiting, so any sleep of this length ends only when the test calls notify_waiters; every other
// duration just yields once to the executor.
constexpr auto held_hide_after = std::chrono::hours(1);  // ends only when the test releases it
// Bounds both a single idle() wait and the whole drain loop of the test.
constexpr auto deadline = 20s;

// Stands in for a UI thread: one worker runs posted work in FIFO order, one item at a time.
class MainThread {
 public:
  MainThread() : thread_([this] { loop(); }) {}
  // The loop returns only once stopping_ is set and the queue is empty, so work already posted
  // still runs before join.
  ~MainThread() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  void post(std::function<void()> work) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(work));
    }
    // notify_all wakes both the worker loop and any idle() waiter on the same condition variable.
    changed_.notify_all();
  }

  // Waits until the queue is empty and nothing runs.
  bool idle() {
    std::unique_lock lock(mutex_);
    // Returns false if the deadline passes first; since work may post more work, true means the
    // whole chain of posts has drained.
    return changed_.wait_for(lock, deadline, [this] { return queue_.empty() && !running_; });
  }

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      auto work = std::move(queue_.front());
      queue_.pop_front();
      running_ = true;
      // Work runs with the mutex released so it can call post() without deadlock, while running_
      // keeps idle() from reporting an empty queue as idle mid-item.
      lock.unlock();
      work();
      lock.lock();
      running_ = false;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  bool running_ = false, stopping_ = false;
  std::thread thread_;
};

// Window calls go to MainThread, spawned tasks run on a 4-thread runtime, and the counters let the
// test see unfinished tasks and how many windows were built.
class ThreadedHost final : public CursorHost {
 public:
  class Window final : public CursorWindow {
   public:
    explicit Window(ThreadedHost& host) : host_(host) {}
    // Slow to hand the request on, so that calls on other threads land in between.
    void show() override {
      // The delay before posting widens the window in which calls on other threads interleave with
      // this one.
      std::this_thread::sleep_for(std::chrono::microseconds(50));
      host_.main.post([this] { visible = true; });
    }
    void hide() override { host_.main.post([this] { visible = false; }); }
    void set_position(double, double) override { host_.main.post([] {}); }
    void set_size(double, double) override {}
    void set_ignore_cursor_events(bool) override {}
    void eval(std::string) override {}
    bool visible = false;  // main thread only

   private:
    ThreadedHost& host_;
  };

  std::shared_ptr<CursorWindow> find_window() override {
    // Locked because create_window may store the window from another thread at the same time.
    std::lock_guard lock(mutex);
    return window;
  }
  bool run_on_main_thread(std::function<void()> work) override {
    main.post(std::move(work));
    return true;
  }
  void spawn(asio::awaitable<void> task) override {
    // live goes up before the task starts and down only after it completes, so live reaching zero
    // means every spawned task has finished.
    ++live;
    runtime.spawn([](ThreadedHost& host, asio::awaitable<void> task) -> asio::awaitable<void> {
      co_await std::move(task);
      --host.live;
    }(*this, std::move(task)));
  }
  asio::awaitable<void> sleep(std::chrono::nanoseconds duration) override {
    if (duration == held_hide_after) {
      co_await release.notified();
    } else {
      co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    }
  }
  std::shared_ptr<CursorWindow> create_window(const framework::WindowConfig&) override {
    // Counted outside the lock, so two racing builds both count even though the second overwrites
    // `window`.
    ++builds;
    auto built = std::make_shared<Window>(*this);
    std::lock_guard lock(mutex);
    window = built;
    return built;
  }

  MainThread main;
  framework::Runtime runtime{4};
  framework::Notify release;
  std::atomic<int> live{0}, builds{0};
  std::mutex mutex;
  std::shared_ptr<Window> window;
};

TEST(AgentCursorThreads, AFinalHideWinsOverEveryMoveStillUnderWay) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    auto host = std::make_shared<ThreadedHost>();
    // The second timing equals held_hide_after, so sleeps of that length wait for release, while
    // the 1ns one only yields.
    auto cursor = AgentCursor::create(host, CursorTimings{1ns, held_hide_after});
    constexpr int callers = 4, calls = 50;
    std::vector<std::thread> threads;
    for (int caller = 0; caller < callers; ++caller)
      threads.emplace_back([&, caller] {
        // Each caller gets its own deterministic stream, e.g. seed 1, caller 2 gives 33.
        std::mt19937 random(seed * 31 + caller);
        for (int i = 0; i < calls; ++i) {
          // About one call in four is a hide; the rest show at random coordinates.
          if (random() % 4 == 0)
            cursor->hide();
          else
            cursor->show_at(random() % 2, random() % 1000, random() % 800);
        }
      });
    for (auto& thread : threads) thread.join();
    // This hide comes after every caller has joined, so it is the last call on the cursor.
    cursor->hide();

    auto until = std::chrono::steady_clock::now() + deadline;
    while (host->live > 0 && std::chrono::steady_clock::now() < until) {
      // notify_waiters only wakes coroutines waiting right now, so it is repeated each round until
      // no task is left.
      host->release.notify_waiters();
      ASSERT_TRUE(host->main.idle());
      std::this_thread::yield();
    }
    ASSERT_EQ(host->live, 0) << "move tasks never ended";
    ASSERT_TRUE(host->main.idle());
    EXPECT_LE(host->builds, 1);
    // A window exists only if some show built one; its `visible` flag is read on the main thread
    // and returned through a promise.
    if (host->window) {
      std::promise<bool> visible;
      host->main.post([&] { visible.set_value(host->window->visible); });
      EXPECT_FALSE(visible.get_future().get());
    }
    // Each call bumps the generation once: 4 callers × 50 calls plus the final hide gives 201.
    EXPECT_EQ(cursor->state().generation, callers * calls + 1u);
    host->runtime.stop();
  }
}

}  // namespace
}  // namespace corvanta::agent_cursor
