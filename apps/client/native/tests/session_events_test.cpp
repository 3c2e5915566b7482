#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <map>

#include "computer_companion/session_events.hpp"

namespace {

namespace asio = boost::asio;
namespace cc = corvanta::computer_companion;
using Events = cc::SessionEvents;
using Source = Events::Source;

std::size_t counter_chooser() {
  static std::size_t next = 0;
  return next++;
}

TEST(SessionEvents, PickStartsAtTheChosenSourceAndGoesOnInOrder) {
  struct Case {
    std::array<bool, 4> waiting;
    std::size_t start;
    std::optional<std::size_t> picked;
  };
  std::vector<Case> cases = {
      {{false, false, false, false}, 2, std::nullopt},
      {{true, true, true, true}, 0, 0},
      {{true, true, true, true}, 3, 3},
      {{true, false, false, false}, 1, 0},
      {{false, true, false, true}, 2, 3},
      {{true, false, true, false}, 3, 0},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.start);
    EXPECT_EQ(Events::pick(item.waiting, item.start), item.picked);
  }
}

// Every source offers many events while the loop takes them one by one: each offer is taken,
// none is lost, and each source's events come in its own order.
TEST(SessionEvents, EveryOfferedEventIsTakenOnce) {
  asio::io_context io;
  Events events(&counter_chooser);
  constexpr int per_source = 50;
  std::map<Source, std::vector<int>> taken;
  int refused = 0;
  auto produce = [&](Source source) -> asio::awaitable<void> {
    for (int i = 0; i < per_source; ++i) {
      Events::Event event{source, std::to_string(i), {}};
      if (!co_await events.offer(std::move(event))) ++refused;
    }
  };
  auto consume = [&]() -> asio::awaitable<void> {
    for (int i = 0; i < 4 * per_source; ++i) {
      Events::Event event = co_await events.next();
      taken[event.source].push_back(std::stoi(event.text));
    }
  };
  for (auto source : {Source::Wake, Source::Tick, Source::Queue, Source::Frame})
    asio::co_spawn(io, produce(source), asio::detached);
  auto done = asio::co_spawn(io, consume(), asio::use_future);
  io.run();
  ASSERT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(refused, 0);
  for (auto source : {Source::Wake, Source::Tick, Source::Queue, Source::Frame}) {
    std::vector<int> expected(per_source);
    for (int i = 0; i < per_source; ++i) expected[i] = i;
    EXPECT_EQ(taken[source], expected);
  }
}

TEST(SessionEvents, ClosingRefusesTheWaitingOfferAndEveryLaterOne) {
  asio::io_context io;
  Events events(&counter_chooser);
  auto offer = [&](Source source) {
    Events::Event event{source, {}, {}};
    return asio::co_spawn(io, events.offer(std::move(event)), asio::use_future);
  };
  auto waiting = offer(Source::Queue);
  io.poll();
  io.restart();
  EXPECT_EQ(waiting.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  events.close();
  auto later = offer(Source::Frame);
  io.poll();
  EXPECT_FALSE(waiting.get());
  EXPECT_FALSE(later.get());
}

TEST(SessionEvents, TasksEndedWaitsForTheLastTask) {
  asio::io_context io;
  Events events(&counter_chooser);
  events.task_started();
  events.task_started();
  auto ended = asio::co_spawn(io, events.tasks_ended(), asio::use_future);
  io.poll();
  io.restart();
  events.task_ended();
  io.poll();
  io.restart();
  EXPECT_EQ(ended.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  events.task_ended();
  io.poll();
  EXPECT_EQ(ended.wait_for(std::chrono::seconds(0)), std::future_status::ready);
}

}  // namespace
