/*
 * Holds a BoundedChannel's buffered values and the FIFO queues of parked senders and receivers,
 * all under one mutex. Every send goes through place, which hands the value to the oldest waiting
 * receiver before it touches the buffer. A send that finds neither room nor a receiver parks
 * together with its value. A receive takes from the buffer and refills it from the oldest parked
 * sender, so values come out in send order across the buffer and the queue. Handlers are completed
 * only after the mutex is released.
 */
#pragma once
// The shared state behind BoundedChannel<T>: buffered values and the queues of waiting senders and
// receivers. A value never sits in the buffer while a receiver waits: a send hands it straight to
// the oldest waiting receiver.

#include <framework/detail/stored_handler.hpp>

#include <boost/asio/error.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

namespace framework::detail {

template <class T>
struct BoundedChannelState : std::enable_shared_from_this<BoundedChannelState<T>> {
  using error_code = boost::system::error_code;
  using SendDone = StoredHandler<error_code, bool>;
  using ReceiveDone = StoredHandler<error_code, std::optional<T>>;

  struct Sender {
    std::uint64_t id;
    T value;
    SendDone done;
  };
  struct Receiver {
    std::uint64_t id;
    ReceiveDone done;
  };

  explicit BoundedChannelState(std::size_t capacity) : capacity(capacity) {}
  ~BoundedChannelState() { close(); }

  // At least 1, since BoundedChannel clamps it before construction.
  const std::size_t capacity;
  mutable std::mutex mutex;
  bool closed = false;
  std::deque<T> buffer;
  std::list<Sender> senders;
  std::list<Receiver> receivers;
  // One counter for both queues; a cancellation uses the id to find its own entry.
  std::uint64_t next_id = 0;

  // Places the value without waiting; gives false when there is no room or the channel is closed.
  // Called with the lock held; `handed` receives the receiver to complete after unlocking.
  bool place(T& value, std::optional<Receiver>& handed) {
    if (closed) return false;
    // The value stays in the caller's variable here, and the caller moves it to the receiver after
    // unlocking. On false it is untouched, so begin_send can still queue it.
    if (!receivers.empty()) {
      handed.emplace(std::move(receivers.front()));
      receivers.pop_front();
      return true;
    }
    if (buffer.size() >= capacity) return false;
    buffer.push_back(std::move(value));
    return true;
  }

  bool try_send(T& value) {
    std::optional<Receiver> handed;
    bool placed;
    {
      std::lock_guard lock(mutex);
      placed = place(value, handed);
    }
    if (handed) handed->done(error_code{}, std::optional<T>(std::move(value)));
    return placed;
  }

  // Takes a buffered value without waiting, letting the oldest waiting sender into the buffer;
  // nothing when the buffer is empty.
  std::optional<T> try_receive() {
    std::optional<T> value;
    // Empty unless a sender was parked; calling an empty StoredHandler below does nothing.
    SendDone released;
    {
      std::lock_guard lock(mutex);
      if (buffer.empty()) return std::nullopt;
      value.emplace(std::move(buffer.front()));
      buffer.pop_front();
      // Refills the freed slot from the oldest parked sender to keep send order. With capacity 2,
      // buffer [a, b] and c parked, receiving a leaves [b, c], and c's send completes with true.
      if (!senders.empty()) {
        buffer.push_back(std::move(senders.front().value));
        released = std::move(senders.front().done);
        senders.pop_front();
      }
    }
    released(error_code{}, true);
    return value;
  }

  template <class Handler>
  void begin_send(T& value, Handler handler) {
    auto [done, slot] = store_handler<error_code, bool>(std::move(handler));
    std::optional<Receiver> handed;
    std::unique_lock lock(mutex);
    // Read before place, which also rejects a closed channel, so that a closed channel completes
    // with false and a placed value with true.
    bool closed_now = closed;
    if (closed_now || place(value, handed)) {
      lock.unlock();
      if (handed) handed->done(error_code{}, std::optional<T>(std::move(value)));
      done(error_code{}, !closed_now);
      return;
    }
    auto id = next_id++;
    // The value moves into the queue entry, so a cancelled sender's value is dropped together with
    // that entry.
    senders.push_back({id, std::move(value), std::move(done)});
    on_cancel(slot, [weak = this->weak_from_this(), id] {
      auto alive = weak.lock();
      if (!alive) return;
      std::unique_lock lock(alive->mutex);
      auto sender = take_waiter(alive->senders, id);
      lock.unlock();
      if (sender) sender->done(boost::asio::error::operation_aborted, false);
    });
  }

  template <class Handler>
  void begin_receive(Handler handler) {
    auto [done, slot] = store_handler<error_code, std::optional<T>>(std::move(handler));
    std::unique_lock lock(mutex);
    // Buffered values are given out even after close, so receivers drain the channel before they
    // see nullopt.
    if (!buffer.empty()) {
      std::optional<T> value(std::move(buffer.front()));
      buffer.pop_front();
      SendDone released;
      if (!senders.empty()) {
        buffer.push_back(std::move(senders.front().value));
        released = std::move(senders.front().done);
        senders.pop_front();
      }
      lock.unlock();
      done(error_code{}, std::move(value));
      released(error_code{}, true);
      return;
    }
    if (closed) {
      lock.unlock();
      done(error_code{}, std::nullopt);
      return;
    }
    auto id = next_id++;
    receivers.push_back({id, std::move(done)});
    on_cancel(slot, [weak = this->weak_from_this(), id] {
      auto alive = weak.lock();
      if (!alive) return;
      std::unique_lock lock(alive->mutex);
      auto receiver = take_waiter(alive->receivers, id);
      lock.unlock();
      if (receiver) receiver->done(boost::asio::error::operation_aborted, std::nullopt);
    });
  }

  void close() {
    std::list<Sender> refused;
    std::list<Receiver> ended;
    {
      std::lock_guard lock(mutex);
      closed = true;
      refused = std::exchange(senders, {});
      ended = std::exchange(receivers, {});
    }
    // Buffered values stay for receivers; only the parked senders' values are lost, their sends
    // completing with false.
    for (auto& sender : refused) sender.done(error_code{}, false);
    for (auto& receiver : ended) receiver.done(error_code{}, std::nullopt);
  }
};

}  // namespace framework::detail
