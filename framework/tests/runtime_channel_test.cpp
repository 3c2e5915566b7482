/*
 * Tests BoundedChannel and Oneshot. A BoundedChannel buffers up to its capacity. try_send refuses
 * when the buffer is full or the channel closed, an awaited send yields true or false, and receive
 * yields a value or nullopt once the channel is closed and drained. Waiting senders queue in order
 * and each moves into the buffer as room appears. Closing refuses senders and ends receivers, and
 * so does dropping the last handle. Oneshot pairs one sender with one receiver for a single value.
 */
#include <framework/channel.hpp>
#include <framework/notify.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io_deadline.hpp"

namespace {

namespace asio = boost::asio;
using framework::BoundedChannel;
using framework::Notify;
using test_support::run_until;
using test_support::settle;
using test_support::start;

TEST(BoundedChannel, ValuesArriveInSendOrderAndFullChannelRefusesTrySend) {
  asio::io_context io;
  BoundedChannel<int> channel(3);
  // Capacity 3 takes three values, and the fourth is refused without waiting.
  for (int v : {1, 2, 3}) EXPECT_TRUE(channel.try_send(v));
  EXPECT_FALSE(channel.try_send(4));

  std::vector<int> got;
  for (int i = 0; i < 3; ++i) {
    // The outcome wraps receive's optional in another optional, set when the task ended without
    // failure; hence the double dereference.
    auto received = start(io, channel.receive());
    ASSERT_TRUE(run_until(io, [&] { return received->finished; }));
    ASSERT_TRUE(received->value && *received->value);
    got.push_back(**received->value);
  }
  EXPECT_EQ(got, (std::vector<int>{1, 2, 3}));
}

TEST(BoundedChannel, WaitingSendersAreReleasedOneByOneInOrder) {
  asio::io_context io;
  BoundedChannel<std::string> channel(1);
  // With capacity 1, "a" goes straight into the buffer and its send completes. "b" has to wait.
  auto first = start(io, channel.send("a"));
  auto second = start(io, channel.send("b"));
  settle(io);
  // It is started only after a settle, so "c" queues behind "b".
  auto third = start(io, channel.send("c"));
  settle(io);
  ASSERT_TRUE(first->finished);
  EXPECT_TRUE(*first->value);
  EXPECT_FALSE(second->finished);
  EXPECT_FALSE(third->finished);

  struct Step {
    std::string expected;
    bool second_done, third_done;
  };
  // Each receive frees the single slot. The settle after it lets the oldest waiting sender move
  // in: taking "a" completes the send of "b", and taking "b" completes the send of "c".
  for (const auto& step : {Step{"a", true, false}, Step{"b", true, true}, Step{"c", true, true}}) {
    SCOPED_TRACE(step.expected);
    auto received = start(io, channel.receive());
    ASSERT_TRUE(run_until(io, [&] { return received->finished; }));
    ASSERT_TRUE(received->value && *received->value);
    EXPECT_EQ(**received->value, step.expected);
    settle(io);
    EXPECT_EQ(second->finished, step.second_done);
    EXPECT_EQ(third->finished, step.third_done);
  }
  EXPECT_TRUE(*second->value);
  EXPECT_TRUE(*third->value);
}

TEST(BoundedChannel, WaitingReceiverGetsTheNextValue) {
  asio::io_context io;
  BoundedChannel<int> channel(1);
  auto received = start(io, channel.receive());
  settle(io);
  EXPECT_FALSE(received->finished);
  EXPECT_TRUE(channel.try_send(5));
  EXPECT_TRUE(channel.try_send(6));  // the first went straight to the receiver, so there is room
  ASSERT_TRUE(run_until(io, [&] { return received->finished; }));
  EXPECT_EQ(**received->value, 5);
}

TEST(BoundedChannel, CloseDrainsBufferedValuesThenEnds) {
  asio::io_context io;
  BoundedChannel<int> channel(1);
  EXPECT_TRUE(channel.try_send(1));
  auto blocked = start(io, channel.send(2));
  settle(io);
  // Closes with 1 buffered and the send of 2 waiting.
  channel.close();
  ASSERT_TRUE(run_until(io, [&] { return blocked->finished; }));
  EXPECT_FALSE(*blocked->value);  // refused, and its value dropped
  // After close, try_send refuses, and a new send completes at once with false.
  EXPECT_FALSE(channel.try_send(3));
  auto late = start(io, channel.send(4));
  ASSERT_TRUE(run_until(io, [&] { return late->finished; }));
  EXPECT_FALSE(*late->value);

  auto drained = start(io, channel.receive());
  ASSERT_TRUE(run_until(io, [&] { return drained->finished; }));
  // The value buffered before close is still delivered; only the receive after it gets nullopt.
  EXPECT_EQ(*drained->value, std::optional<int>(1));
  auto ended = start(io, channel.receive());
  ASSERT_TRUE(run_until(io, [&] { return ended->finished; }));
  EXPECT_EQ(*ended->value, std::nullopt);
}

TEST(BoundedChannel, CloseEndsAWaitingReceiver) {
  asio::io_context io;
  BoundedChannel<int> channel(2);
  auto waiting = start(io, channel.receive());
  settle(io);
  channel.close();
  ASSERT_TRUE(run_until(io, [&] { return waiting->finished; }));
  EXPECT_FALSE(waiting->failure);
  // A close ends a waiting receive with nullopt, not with an error.
  EXPECT_EQ(*waiting->value, std::nullopt);
}

TEST(BoundedChannel, LastHandleGoingClosesIt) {
  asio::io_context io;
  std::shared_ptr<test_support::TaskOutcome<std::optional<int>>> waiting;
  {
    BoundedChannel<int> channel(1);
    // Copies share one channel, so it closes only when both handles are gone. The pending receive
    // does not keep it open.
    BoundedChannel<int> copy = channel;
    waiting = start(io, copy.receive());
    settle(io);
  }
  ASSERT_TRUE(run_until(io, [&] { return waiting->finished; }));
  EXPECT_EQ(*waiting->value, std::nullopt);
}

TEST(BoundedChannel, CancelledSenderLeavesQueueAndDropsItsValue) {
  asio::io_context io;
  BoundedChannel<int> channel(1);
  EXPECT_TRUE(channel.try_send(1));
  asio::cancellation_signal cancel;
  // The cancelled send of 2 waits between the full buffer and the send of 3.
  auto cancelled = start(io, channel.send(2), &cancel);
  settle(io);
  auto kept = start(io, channel.send(3));
  settle(io);
  cancel.emit(asio::cancellation_type::terminal);
  ASSERT_TRUE(run_until(io, [&] { return cancelled->finished; }));
  EXPECT_EQ(cancelled->error(), asio::error::operation_aborted);

  std::vector<int> got;
  for (int i = 0; i < 2; ++i) {
    auto received = start(io, channel.receive());
    ASSERT_TRUE(run_until(io, [&] { return received->finished; }));
    got.push_back(**received->value);
  }
  // Cancellation removed 2 from the queue, so 3 follows 1 directly.
  EXPECT_EQ(got, (std::vector<int>{1, 3}));
  EXPECT_TRUE(*kept->value);
}

// A task that was cancelled while it waited elsewhere, and carries on to the channel.
template <class Step>
asio::awaitable<void> after_a_cancelled_wait(Notify& gate, Step step) {
  // The gate is never notified. Cancellation aborts this wait and the error is swallowed, so step
  // starts while the task's cancellation is already set.
  try {
    co_await gate.notified();
  } catch (const boost::system::system_error&) {
  }
  co_await step();
}

// A send that finds room, or a receive that finds a value, completes without waiting; a task
// already cancelled still ends aborted there, and the channel keeps what it had.
TEST(BoundedChannel, ACancelledTaskIsRefusedEvenWhenNothingNeedsAWait) {
  asio::io_context io;
  BoundedChannel<int> channel(2);
  EXPECT_TRUE(channel.try_send(1));
  Notify gate;
  asio::cancellation_signal cancel_send, cancel_receive;
  auto send = start(io, after_a_cancelled_wait(gate, [&] { return channel.send(2); }), &cancel_send);
  // The lambda wraps receive in an awaitable<void> so that it fits the same helper as send.
  auto receive = start(io, after_a_cancelled_wait(gate, [&]() -> asio::awaitable<void> { co_await channel.receive(); }),
                       &cancel_receive);
  // Both tasks now wait on the gate, and the two signals cancel them separately.
  settle(io);
  cancel_send.emit(asio::cancellation_type::terminal);
  cancel_receive.emit(asio::cancellation_type::terminal);
  ASSERT_TRUE(run_until(io, [&] { return send->finished && receive->finished; }));
  EXPECT_EQ(send->error(), asio::error::operation_aborted);
  EXPECT_EQ(receive->error(), asio::error::operation_aborted);

  auto kept = start(io, channel.receive());
  ASSERT_TRUE(run_until(io, [&] { return kept->finished; }));
  // The cancelled receive did not take the 1.
  EXPECT_EQ(**kept->value, 1);
  EXPECT_TRUE(channel.try_send(3));
  // Both sends fit into the two slots, so the cancelled send did not leave 2 behind.
  EXPECT_TRUE(channel.try_send(4));
}

// A receive that takes the last buffered value lets the oldest waiting sender in.
TEST(BoundedChannel, TakingABufferedValueReleasesTheOldestWaitingSender) {
  asio::io_context io;
  BoundedChannel<int> channel(1);
  EXPECT_TRUE(channel.try_send(1));
  auto waiting = start(io, channel.send(2));
  settle(io);
  EXPECT_FALSE(waiting->finished);
  auto first = start(io, channel.receive());
  // One receive both returns the buffered 1 and moves the waiting 2 into the freed slot.
  ASSERT_TRUE(run_until(io, [&] { return first->finished && waiting->finished; }));
  EXPECT_EQ(**first->value, 1);
  EXPECT_TRUE(*waiting->value);
  auto second = start(io, channel.receive());
  ASSERT_TRUE(run_until(io, [&] { return second->finished; }));
  EXPECT_EQ(**second->value, 2);
}

TEST(BoundedChannel, ZeroCapacityCountsAsOne) {
  // A capacity of 0 is raised to 1, so one value still fits.
  BoundedChannel<int> channel(0);
  EXPECT_EQ(channel.capacity(), 1u);
  EXPECT_TRUE(channel.try_send(1));
  EXPECT_FALSE(channel.try_send(2));
}

TEST(Oneshot, SentValueIsReceivedOnce) {
  asio::io_context io;
  auto [tx, rx] = framework::oneshot<std::string>();
  auto received = start(io, rx.receive());
  settle(io);
  EXPECT_FALSE(received->finished);
  EXPECT_TRUE(tx.send("hello"));
  // A oneshot accepts one value; a second send returns false.
  EXPECT_FALSE(tx.send("again"));
  ASSERT_TRUE(run_until(io, [&] { return received->finished; }));
  EXPECT_EQ(*received->value, std::optional<std::string>("hello"));

  // Once the value is taken, a later receive gives nullopt.
  auto second = start(io, rx.receive());
  ASSERT_TRUE(run_until(io, [&] { return second->finished; }));
  EXPECT_EQ(*second->value, std::nullopt);
}

TEST(Oneshot, DroppedSenderGivesNothing) {
  asio::io_context io;
  auto pair = framework::oneshot<int>();
  auto received = start(io, pair.receiver.receive());
  settle(io);
  { auto gone = std::move(pair.sender); }
  ASSERT_TRUE(run_until(io, [&] { return received->finished; }));
  EXPECT_FALSE(received->failure);
  EXPECT_EQ(*received->value, std::nullopt);
}

TEST(Oneshot, ValueSentBeforeReceiveIsKept) {
  asio::io_context io;
  auto [tx, rx] = framework::oneshot<int>();
  EXPECT_TRUE(tx.send(9));
  { auto gone = std::move(tx); }
  auto received = start(io, rx.receive());
  ASSERT_TRUE(run_until(io, [&] { return received->finished; }));
  EXPECT_EQ(*received->value, std::optional<int>(9));
}

TEST(Oneshot, SendToDroppedReceiverFails) {
  auto [tx, rx] = framework::oneshot<int>();
  { auto gone = std::move(rx); }
  EXPECT_FALSE(tx.send(1));
}

}  // namespace
