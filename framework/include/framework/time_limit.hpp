#pragma once
// Runs an operation under a time limit. `with_time_limit(limit, op)` gives the operation's value,
// or nullopt when the limit passed first; the operation is then cancelled (per-operation,
// terminal cancellation) and waited for, so nothing of it outlives the call. An operation that
// finished anyway, its value included, wins over the time-out, so no value received from a
// channel is lost to a late cancellation. For an operation without a value the result is true
// when it finished in time. An exception of the operation itself, other than its cancellation
// after the time-out, propagates.
//
// The operation runs as a task of its own on a strand, beside a timer on the same strand whose
// expiry cancels it, so the expiry never runs at the same time as the operation on a pool of
// worker threads. The caller's own cancellation is passed on to the operation. On a strand
// already, the operation keeps the caller's. Use this function rather than `||` with a timer: the
// awaitable operators race without a strand, and cost two tasks and a group per call.
//
// `TaskTimeLimit` is the same race inside the caller's own task, without a second task (its
// frame, its dispatches, its completion) and without a timer of its own. The task is spawned on a
// strand with the limit's `slot()` as its cancellation slot, and is cancelled by nothing else: the
// limit cancels the task's own operations. `run(limit, op)` then awaits `op` with the outcomes
// above, and leaves the task's cancellation state fresh, so what the task does next is not
// cancelled. One run per limit. The limit is kept by the context's SharedDeadlines
// (shared_deadlines.hpp): an operation that ends cancels no timer, which would wake another thread
// of the context to complete the cancelled wait, and the next one arms none. The price: a wake-up
// every linger (100 ms) while such limits run, and a context that keeps work for up to one linger
// after the last of them. Meant for operations that come one after another, each with a long
// limit (the relay's commands).

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <exception>
#include <framework/shared_deadlines.hpp>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace framework {

namespace detail {

template <class T>
boost::asio::awaitable<std::optional<T>> as_optional(boost::asio::awaitable<T> op) {
  co_return std::optional<T>(co_await std::move(op));
}

inline boost::asio::awaitable<bool> as_finished(boost::asio::awaitable<void> op) {
  co_await std::move(op);
  co_return true;
}

inline bool on_strand(const boost::asio::any_io_executor& executor) {
  namespace asio = boost::asio;
  return executor.target<asio::strand<asio::any_io_executor>>() ||
         executor.target<asio::strand<asio::io_context::executor_type>>();
}

// Now plus `limit`, or the clock's end when that lies beyond it.
inline std::chrono::steady_clock::time_point deadline_after(std::chrono::steady_clock::duration limit) {
  auto now = std::chrono::steady_clock::now();
  return limit < std::chrono::steady_clock::time_point::max() - now ? now + limit : std::chrono::steady_clock::time_point::max();
}

// What a race shares with its timer's handler and with the caller's cancellation, both of which
// may run after the race has ended. Everything but the two flags is touched on the strand only,
// the timer included: the task cancels it there as it ends.
struct Race {
  explicit Race(boost::asio::any_io_executor strand) : strand(std::move(strand)) {}
  boost::asio::any_io_executor strand;
  std::optional<boost::asio::steady_timer> timer;
  boost::asio::cancellation_signal cancel;
  bool started = false;
  std::optional<boost::asio::cancellation_type> early;  // the caller's, before the task began
  std::atomic<bool> finished{false}, expired{false};
};

// On the strand: the limit has passed; ends the operation unless it has finished.
inline void expire(Race& race) {
  if (race.finished) return;
  race.expired = true;
  race.cancel.emit(boost::asio::cancellation_type::terminal);
}

// The operation as the race's task, on the strand. The timer starts here, and the caller's
// cancellation is passed on only from here on: before, the task's cancellation slot may still be
// being connected on the caller's thread.
template <class Result>
boost::asio::awaitable<Result> raced(boost::asio::awaitable<Result> op, std::shared_ptr<Race> race,
                                     boost::asio::steady_timer::duration limit) {
  namespace asio = boost::asio;
  struct Mark {
    Race& race;
    ~Mark() {
      race.finished = true;
      if (race.timer) race.timer->cancel();
    }
  } mark{*race};
  race->started = true;
  if (race->early) throw boost::system::system_error(asio::error::operation_aborted);
  race->timer.emplace(race->strand);
  race->timer->expires_after(limit);
  race->timer->async_wait([race](const boost::system::error_code& error) {
    if (!error) expire(*race);
  });
  co_return co_await std::move(op);
}

// The value of `op` when it finished before the limit, its failure likewise; the empty result
// (nullopt, false) when the limit passed first. A value wins over a late expiry.
template <class Result>
boost::asio::awaitable<Result> race(boost::asio::steady_timer::duration limit, boost::asio::awaitable<Result> op) {
  namespace asio = boost::asio;
  auto executor = co_await asio::this_coro::executor;
  asio::any_io_executor strand = on_strand(executor) ? executor : asio::any_io_executor(asio::make_strand(executor));
  auto race = std::make_shared<Race>(strand);
  auto caller = co_await asio::this_coro::cancellation_state;
  auto caller_slot = caller.slot();
  if (caller_slot.is_connected()) {
    caller_slot.assign([race, strand](asio::cancellation_type type) {
      asio::post(strand, [race, type] {
        if (!race->started)
          race->early = type;
        else if (!race->finished)
          race->cancel.emit(type);
      });
    });
  }
  std::optional<Result> result;
  std::exception_ptr failure;
  try {
    auto slot = race->cancel.slot();
    auto task = raced(std::move(op), race, limit);
    result.emplace(co_await asio::co_spawn(strand, std::move(task), asio::bind_cancellation_slot(slot, asio::use_awaitable)));
  } catch (...) {
    failure = std::current_exception();
  }
  if (caller_slot.is_connected()) caller_slot.clear();
  if (result) co_return std::move(*result);
  if (race->expired) co_return Result{};
  std::rethrow_exception(failure);
}

template <class Result, class Rep, class Period>
boost::asio::awaitable<Result> race_timer(std::chrono::duration<Rep, Period> limit, boost::asio::awaitable<Result> op) {
  return race(std::chrono::duration_cast<boost::asio::steady_timer::duration>(limit), std::move(op));
}

}  // namespace detail

template <class T, class Rep, class Period>
boost::asio::awaitable<std::optional<T>> with_time_limit(std::chrono::duration<Rep, Period> limit,
                                                         boost::asio::awaitable<T> op) {
  return detail::race_timer(limit, detail::as_optional(std::move(op)));
}

template <class Rep, class Period>
boost::asio::awaitable<bool> with_time_limit(std::chrono::duration<Rep, Period> limit,
                                             boost::asio::awaitable<void> op) {
  return detail::race_timer(limit, detail::as_finished(std::move(op)));
}

class TaskTimeLimit : public SharedDeadlines::Watch, public std::enable_shared_from_this<TaskTimeLimit> {
 public:
  // `strand` is the strand the task runs on.
  explicit TaskTimeLimit(boost::asio::any_io_executor strand) : strand_(std::move(strand)) {}

  boost::asio::cancellation_slot slot() { return cancel_.slot(); }

  // The value of `op` when it finished before the limit, its failure likewise; nullopt when the
  // limit passed first. Awaited in the task spawned with `slot()`.
  template <class T, class Rep, class Period>
  boost::asio::awaitable<std::optional<T>> run(std::chrono::duration<Rep, Period> limit, boost::asio::awaitable<T> op) {
    namespace asio = boost::asio;
    // Spawned without the slot, the task could never be cut short.
    if (!cancel_.slot().has_handler()) throw std::logic_error("a task time limit runs outside the task it cancels");
    auto& deadlines = SharedDeadlines::of(strand_);
    deadlines.enter(shared_from_this(), detail::deadline_after(std::chrono::duration_cast<asio::steady_timer::duration>(limit)),
                    strand_);
    std::optional<T> result;
    std::exception_ptr failure;
    try {
      result.emplace(co_await std::move(op));
    } catch (...) {
      failure = std::current_exception();
    }
    // On the strand, with no wait since `op` ended: a later expiry finds the run finished.
    finished_ = true;
    deadlines.leave(*this);
    if (expired_) co_await asio::this_coro::reset_cancellation_state();
    if (result || expired_) co_return result;
    std::rethrow_exception(failure);
  }

  void passed() override {
    boost::asio::post(strand_, [self = shared_from_this()] {
      if (self->finished_) return;
      self->expired_ = true;
      self->cancel_.emit(boost::asio::cancellation_type::terminal);
    });
  }

 private:
  boost::asio::any_io_executor strand_;
  boost::asio::cancellation_signal cancel_;
  bool finished_ = false, expired_ = false;  // touched on the strand only
};

}  // namespace framework
