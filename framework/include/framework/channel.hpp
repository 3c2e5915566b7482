#pragma once
// Channels between tasks on the runtime.
//
// `oneshot<T>()` makes a sender and a receiver for a single value. `send` delivers it once;
// `receive` gives the value, or nullopt when the sender was dropped without sending.
//
// `BoundedChannel<T>` is a FIFO queue of at most `capacity` values (at least 1), shared by cheap
// copies of the handle. `send` waits for room and gives false once the channel is closed (the value
// is then dropped); waiting senders are served in the order they began to wait. `receive` gives
// values in the order they were sent and nullopt once the channel is closed and drained. A channel
// closes only through `close()`, or when its last handle goes.
//
// Waits honour per-operation cancellation: a cancelled wait leaves its queue, ends with
// asio::error::operation_aborted, and a cancelled send drops its value. Every member may be called
// from any thread.

#include <framework/detail/stored_handler.hpp>

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

namespace framework {

namespace detail {

template <class T>
struct OneshotState : std::enable_shared_from_this<OneshotState<T>> {
  struct Waiter {
    std::uint64_t id;
    StoredHandler<boost::system::error_code> done;
  };

  std::mutex mutex;
  std::optional<T> value;
  bool sender_done = false;  // sent, or dropped without sending
  bool receiver_gone = false;
  std::uint64_t next_id = 0;
  std::list<Waiter> waiters;

  ~OneshotState() { wake(); }

  void wake() {
    std::list<Waiter> woken;
    {
      std::lock_guard lock(mutex);
      woken = std::exchange(waiters, {});
    }
    for (auto& waiter : woken) waiter.done(boost::system::error_code{});
  }

  template <class Handler>
  void begin_receive(Handler handler) {
    auto [done, slot] = store_handler<boost::system::error_code>(std::move(handler));
    std::unique_lock lock(mutex);
    if (sender_done) {
      lock.unlock();
      done(boost::system::error_code{});
      return;
    }
    auto id = next_id++;
    waiters.push_back({id, std::move(done)});
    on_cancel(slot, [weak = this->weak_from_this(), id] {
      auto alive = weak.lock();
      if (!alive) return;
      std::unique_lock lock(alive->mutex);
      auto waiter = take_waiter(alive->waiters, id);
      lock.unlock();
      if (waiter) waiter->done(boost::asio::error::operation_aborted);
    });
  }
};

}  // namespace detail

template <class T>
class OneshotSender {
 public:
  explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> state) : state_(std::move(state)) {}
  OneshotSender(OneshotSender&&) noexcept = default;
  OneshotSender& operator=(OneshotSender&& other) noexcept {
    if (this != &other) {
      finish();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OneshotSender() { finish(); }

  // Gives false, dropping the value, when a value was already sent or the receiver is gone.
  bool send(T value) {
    if (!state_) return false;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->sender_done || state_->receiver_gone) return false;
      state_->value.emplace(std::move(value));
      state_->sender_done = true;
    }
    state_->wake();
    return true;
  }

 private:
  void finish() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->sender_done = true;
    }
    state_->wake();
    state_.reset();
  }

  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
class OneshotReceiver {
 public:
  explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> state) : state_(std::move(state)) {}
  OneshotReceiver(OneshotReceiver&&) noexcept = default;
  OneshotReceiver& operator=(OneshotReceiver&& other) noexcept {
    if (this != &other) {
      finish();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OneshotReceiver() { finish(); }

  // The value once; nullopt when the sender was dropped without sending, or the value was taken.
  boost::asio::awaitable<std::optional<T>> receive() { return wait(state_); }

 private:
  static boost::asio::awaitable<std::optional<T>> wait(std::shared_ptr<detail::OneshotState<T>> state) {
    if (!state) co_return std::nullopt;
    auto initiation = [state](auto handler) { state->begin_receive(std::move(handler)); };
    co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void(boost::system::error_code)>(
        initiation, boost::asio::use_awaitable);
    std::lock_guard lock(state->mutex);
    co_return std::exchange(state->value, std::nullopt);
  }

  void finish() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_gone = true;
    state_->value.reset();
  }

  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
struct Oneshot {
  OneshotSender<T> sender;
  OneshotReceiver<T> receiver;
};

template <class T>
Oneshot<T> oneshot() {
  auto state = std::make_shared<detail::OneshotState<T>>();
  return {OneshotSender<T>(state), OneshotReceiver<T>(state)};
}

}  // namespace framework

#include <framework/detail/bounded_channel_state.hpp>

namespace framework {

template <class T>
class BoundedChannel {
 public:
  explicit BoundedChannel(std::size_t capacity)
      : state_(std::make_shared<detail::BoundedChannelState<T>>(std::max<std::size_t>(capacity, 1))),
        closer_(std::make_shared<Closer>(state_)) {}

  boost::asio::awaitable<bool> send(T value) { return wait_to_send(state_, std::move(value)); }
  bool try_send(T value) { return state_->try_send(value); }
  boost::asio::awaitable<std::optional<T>> receive() { return wait_to_receive(state_); }
  void close() { state_->close(); }
  bool is_closed() const {
    std::lock_guard lock(state_->mutex);
    return state_->closed;
  }
  std::size_t capacity() const { return state_->capacity; }

 private:
  using State = detail::BoundedChannelState<T>;
  using error_code = boost::system::error_code;

  static boost::asio::awaitable<bool> wait_to_send(std::shared_ptr<State> state, T value) {
    // Room, or a waiting receiver, takes the value at once, without a round through the scheduler.
    // (Asio ends a cancelled task where it awaits this coroutine, before it gets here.)
    if (state->try_send(value)) co_return true;
    auto initiation = [state, &value](auto handler) { state->begin_send(value, std::move(handler)); };
    bool sent = co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void(error_code, bool)>(
        initiation, boost::asio::use_awaitable);
    co_return sent;
  }

  static boost::asio::awaitable<std::optional<T>> wait_to_receive(std::shared_ptr<State> state) {
    if (auto value = state->try_receive()) co_return value;
    auto initiation = [state](auto handler) { state->begin_receive(std::move(handler)); };
    auto value = co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable),
                                                      void(error_code, std::optional<T>)>(
        initiation, boost::asio::use_awaitable);
    co_return value;
  }

  // Waits in progress keep the state alive; only the handles count towards closing.
  struct Closer {
    explicit Closer(std::shared_ptr<State> state) : state(std::move(state)) {}
    ~Closer() { state->close(); }
    std::shared_ptr<State> state;
  };

  std::shared_ptr<State> state_;
  std::shared_ptr<Closer> closer_;
};

}  // namespace framework
