#pragma once
// Runs an operation under a time limit. `with_time_limit(limit, op)` gives the operation's value,
// or nullopt when the limit passed first; the operation is then cancelled (per-operation,
// terminal cancellation) and waited for, so nothing of it outlives the call. An operation that
// finished anyway, its value included, wins over the time-out, so no value received from a
// channel is lost to a late cancellation. For an operation without a value the result is true
// when it finished in time. An exception of the operation itself, other than its cancellation
// after the time-out, propagates.
//
// The race between the operation and its timer runs on a strand of its own. Asio's parallel
// groups (and the awaitable operators built on them) are not safe on the multi-threaded runtime
// without one: the winner's completion cancels the loser while the loser may be completing on
// another worker thread. Use this function rather than `||` with a timer.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <exception>
#include <optional>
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

template <class Result>
boost::asio::awaitable<Result> race_on_strand(boost::asio::steady_timer::duration limit,
                                              boost::asio::awaitable<Result> op) {
  namespace asio = boost::asio;
  auto strand = co_await asio::this_coro::executor;
  asio::steady_timer timer(strand, limit);
  auto group = asio::experimental::make_parallel_group(asio::co_spawn(strand, std::move(op), asio::deferred),
                                                       timer.async_wait(asio::deferred));
  auto [order, failure, result, timer_error] =
      co_await group.async_wait(asio::experimental::wait_for_one(), asio::deferred);
  if (!failure) co_return std::move(result);
  // A timer that ended without expiring was cancelled from outside: the caller is being cancelled.
  if (order[0] == 0 || timer_error) std::rethrow_exception(failure);
  co_return Result{};
}

// The race runs on a strand of its own: the operation's completion, the timer's and the
// cancellation of the loser must not run at the same time on a pool of worker threads.
template <class Result, class Rep, class Period>
boost::asio::awaitable<Result> race_timer(std::chrono::duration<Rep, Period> limit,
                                          boost::asio::awaitable<Result> op) {
  namespace asio = boost::asio;
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto race = race_on_strand(std::chrono::duration_cast<asio::steady_timer::duration>(limit), std::move(op));
  co_return co_await asio::co_spawn(strand, std::move(race), asio::use_awaitable);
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

}  // namespace framework
