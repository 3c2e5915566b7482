// A stopped runtime leaves no task behind: whatever a task was waiting on when the runtime stopped,
// its frame, and everything the frame holds, is destroyed by stop().
#include <framework/async_mutex.hpp>
#include <framework/channel.hpp>
#include <framework/notify.hpp>
#include <framework/runtime.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <boost/asio/steady_timer.hpp>

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Something a task holds; it is gone once the task's frame is.
struct Witness {};

struct Case {
  std::string name;
  // Makes a task that holds `witness` and never ends by itself, and says when it has suspended.
  std::function<asio::awaitable<void>(framework::Runtime&, std::shared_ptr<Witness>, std::promise<void>)> task;
};

// Each primitive here is owned by the waiting task itself, which is the case that leaked: the
// frame holds the primitive and the primitive holds the frame's handler.
const Case cases[] = {
    {"channel receive",
     [](framework::Runtime&, std::shared_ptr<Witness> witness, std::promise<void> parked) -> asio::awaitable<void> {
       auto channel = std::make_shared<framework::BoundedChannel<int>>(1);
       auto received = channel->receive();
       parked.set_value();
       co_await std::move(received);
       (void)witness;
     }},
    {"channel send to a full channel",
     [](framework::Runtime&, std::shared_ptr<Witness> witness, std::promise<void> parked) -> asio::awaitable<void> {
       auto channel = std::make_shared<framework::BoundedChannel<int>>(1);
       channel->try_send(1);
       auto sent = channel->send(2);
       parked.set_value();
       co_await std::move(sent);
       (void)witness;
     }},
    {"notification",
     [](framework::Runtime&, std::shared_ptr<Witness> witness, std::promise<void> parked) -> asio::awaitable<void> {
       auto notify = std::make_shared<framework::Notify>();
       auto woken = notify->notified();
       parked.set_value();
       co_await std::move(woken);
       (void)witness;
     }},
    {"async mutex held by another",
     [](framework::Runtime&, std::shared_ptr<Witness> witness, std::promise<void> parked) -> asio::awaitable<void> {
       auto mutex = std::make_shared<framework::AsyncMutex>();
       auto held = mutex->try_lock();
       auto locked = mutex->lock();
       parked.set_value();
       auto guard = co_await std::move(locked);
       (void)witness;
     }},
    {"timer",
     [](framework::Runtime& runtime, std::shared_ptr<Witness> witness, std::promise<void> parked) -> asio::awaitable<void> {
       asio::steady_timer timer(runtime.executor(), 1h);
       auto waited = timer.async_wait(asio::use_awaitable);
       parked.set_value();
       co_await std::move(waited);
       (void)witness;
     }},
    {"blocking job",
     [](framework::Runtime& runtime, std::shared_ptr<Witness> witness, std::promise<void> parked) -> asio::awaitable<void> {
       // The job's thread is blocked so the job queued behind it never starts.
       auto release = std::make_shared<std::promise<void>>();
       auto held = release->get_future().share();
       asio::post(runtime.blocking_pool(), [held] { held.wait_for(200ms); });
       auto job = runtime.spawn_blocking([] { return 1; });
       parked.set_value();
       co_await std::move(job);
       (void)witness;
     }},
};

TEST(RuntimeStop, DestroysEveryTaskStillWaiting) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    framework::Runtime runtime(2, 1);
    auto witness = std::make_shared<Witness>();
    std::weak_ptr<Witness> watched = witness;
    std::promise<void> parked;
    auto suspended = parked.get_future();
    runtime.spawn(c.task(runtime, std::move(witness), std::move(parked)));
    ASSERT_EQ(suspended.wait_for(5s), std::future_status::ready);
    ASSERT_FALSE(watched.expired());
    runtime.stop();
    EXPECT_TRUE(watched.expired());
  }
}

}  // namespace
