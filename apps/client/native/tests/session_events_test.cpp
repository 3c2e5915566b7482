/*
 * Checks SessionEvents, which passes events from the Wake, Tick, Queue and Frame sources one at a
 * time through a single handler coroutine. An offer suspends until its event has been served and
 * gives a bool, which is false once the events are closed; when several offers wait, pick takes
 * the next one going round from a start index the chooser supplies. A handler returning false
 * closes the events and completes ended(), and task_started and task_ended keep a count that
 * tasks_ended() waits on. Tests use io.poll and restart to stop at chosen points and a
 * framework::Notify gate to hold a handler mid-event.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <framework/notify.hpp>
#include <map>

#include "computer_companion/session_events.hpp"

namespace {

namespace asio = boost::asio;
namespace cc = corvanta::computer_companion;
using Events = cc::SessionEvents;
using Source = Events::Source;

// Static, so the count carries on across tests and calls; the test that uses it does not depend on
// which start it gets.
std::size_t counter_chooser() {
  static std::size_t next = 0;
  return next++;
}

// Set before each case's SessionEvents is built and returned by fixed_chooser on every call.
std::size_t chosen_start = 0;
std::size_t fixed_chooser() { return chosen_start; }

// The third field is left default-constructed.
Events::Event event_of(Source source, std::string text = {}) { return Events::Event{source, std::move(text), {}}; }

TEST(SessionEvents, PickStartsAtTheChosenSourceAndGoesOnInOrder) {
  struct Case {
    std::array<bool, 4> waiting;
    std::size_t start;
    std::optional<std::size_t> picked;
  };
  // pick takes the first waiting source at or after start, wrapping round: waiting {1,0,1,0} from
  // 3 finds index 3 empty and wraps to 0, while none waiting gives nullopt.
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

// Every source offers many events while some are served slowly, so that others wait for their
// turn: each offer is served once, none is lost, and each source's events come in its own order.
TEST(SessionEvents, EveryOfferedEventIsServedOnce) {
  asio::io_context io;
  constexpr int per_source = 50;
  std::map<Source, std::vector<int>> served;
  int serving = 0, overlapping = 0;
  // overlapping counts any event that enters the handler while another is still inside; it must
  // stay zero.
  Events events(&counter_chooser, [&](Events::Event event) -> asio::awaitable<bool> {
    if (++serving > 1) ++overlapping;
    int number = std::stoi(event.text);
    // Every third event takes a while, so the other sources' events pile up behind it.
    if (number % 3 == 0) co_await asio::post(io, asio::use_awaitable);
    served[event.source].push_back(number);
    --serving;
    co_return true;
  });
  int refused = 0;
  auto produce = [&](Source source) -> asio::awaitable<void> {
    for (int i = 0; i < per_source; ++i) {
      // Each producer awaits its offer before making the next, so a source has at most one waiting
      // event and its own order is kept.
      if (!co_await events.offer(event_of(source, std::to_string(i)))) ++refused;
    }
  };
  for (auto source : {Source::Wake, Source::Tick, Source::Queue, Source::Frame})
    asio::co_spawn(io, produce(source), asio::detached);
  io.run();
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(overlapping, 0);
  for (auto source : {Source::Wake, Source::Tick, Source::Queue, Source::Frame}) {
    std::vector<int> expected(per_source);
    for (int i = 0; i < per_source; ++i) expected[i] = i;
    EXPECT_EQ(served[source], expected);
  }
}

// Events that wait behind one being served are served in the order the chooser's start gives.
TEST(SessionEvents, WaitingEventsAreServedFromTheChosenSourceOn) {
  struct Case {
    std::size_t start;
    std::vector<Source> order;
  };
  // Frame is offered first and held at the gate while Queue, Tick and Wake wait. The expected
  // orders fit indices Wake 0, Tick 1, Queue 2, Frame 3: start 2 serves Queue and then wraps past
  // the served Frame to Wake and Tick, and start 3 finds Frame gone and begins at Wake, as start 0
  // does.
  std::vector<Case> cases = {
      {0, {Source::Frame, Source::Wake, Source::Tick, Source::Queue}},
      {2, {Source::Frame, Source::Queue, Source::Wake, Source::Tick}},
      {3, {Source::Frame, Source::Wake, Source::Tick, Source::Queue}},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.start);
    chosen_start = item.start;
    asio::io_context io;
    framework::Notify gate;
    std::vector<Source> served;
    Events events(&fixed_chooser, [&](Events::Event event) -> asio::awaitable<bool> {
      // Only the first event waits at the gate, so the others queue behind it while it is held.
      if (served.empty()) co_await gate.notified();
      served.push_back(event.source);
      co_return true;
    });
    auto offer = [&](Source source) { asio::co_spawn(io, events.offer(event_of(source)), asio::detached); };
    offer(Source::Frame);
    // poll runs ready handlers without blocking; restart is needed before the stopped context can
    // run again.
    io.poll();
    io.restart();
    for (auto source : {Source::Queue, Source::Tick, Source::Wake}) offer(source);
    io.poll();
    io.restart();
    EXPECT_TRUE(served.empty());
    gate.notify_waiters();
    io.run();
    EXPECT_EQ(served, item.order);
  }
}

TEST(SessionEvents, ClosingRefusesTheWaitingOfferAndEveryLaterOne) {
  asio::io_context io;
  framework::Notify gate;
  Events events(&counter_chooser, [&](Events::Event) -> asio::awaitable<bool> {
    co_await gate.notified();
    co_return true;
  });
  // use_future lets the test read each offer's bool outside the coroutines.
  auto offer = [&](Source source) { return asio::co_spawn(io, events.offer(event_of(source)), asio::use_future); };
  auto served = offer(Source::Frame);
  auto waiting = offer(Source::Queue);
  io.poll();
  io.restart();
  // Queue is still waiting behind Frame when close is called.
  EXPECT_EQ(waiting.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  events.close();
  auto later = offer(Source::Tick);
  io.poll();
  io.restart();
  // After close, both the waiting offer and the one made later give false without the handler
  // being reached.
  EXPECT_FALSE(waiting.get());
  EXPECT_FALSE(later.get());
  gate.notify_waiters();
  io.poll();
  // Even the event that was already in the handler gives false once the gate opens, because the
  // events closed meanwhile.
  EXPECT_FALSE(served.get());
}

// A server that ends the connection ends its events: that offer and the waiting one give false,
// and a wait for the end completes.
TEST(SessionEvents, AnEventThatEndsTheConnectionEndsTheEvents) {
  asio::io_context io;
  framework::Notify gate;
  Events events(&counter_chooser, [&](Events::Event event) -> asio::awaitable<bool> {
    co_await gate.notified();
    // Only the Frame event's handler returns false, which is what ends the events.
    co_return event.source != Source::Frame;
  });
  // Started before any offer, ended() must stay pending until a handler returns false.
  auto ended = asio::co_spawn(io, events.ended(), asio::use_future);
  auto ending = asio::co_spawn(io, events.offer(event_of(Source::Frame)), asio::use_future);
  auto waiting = asio::co_spawn(io, events.offer(event_of(Source::Tick)), asio::use_future);
  io.poll();
  io.restart();
  EXPECT_EQ(ended.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  gate.notify_waiters();
  io.poll();
  EXPECT_FALSE(ending.get());
  EXPECT_FALSE(waiting.get());
  EXPECT_TRUE(events.closed());
  EXPECT_EQ(ended.wait_for(std::chrono::seconds(0)), std::future_status::ready);
}

TEST(SessionEvents, TasksEndedWaitsForTheLastTask) {
  asio::io_context io;
  Events events(&counter_chooser, [](Events::Event) -> asio::awaitable<bool> { co_return true; });
  // Two tasks are counted, so tasks_ended must stay pending after the first task_ended and
  // complete only after the second.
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
