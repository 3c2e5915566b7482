#pragma once
// Test support for the runtime primitives: a task started on a test's own io_context whose outcome
// the test can read, and a loop that runs the io_context until a condition holds or a deadline
// passes, so a broken primitive fails a test instead of hanging it.

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace test_support {

namespace asio = boost::asio;

// Runs `io` until `done()` holds, the deadline passes, or nothing is left to run.
template <class Done>
bool run_until(asio::io_context& io, Done done, std::chrono::milliseconds deadline = std::chrono::seconds(5)) {
  auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    auto now = std::chrono::steady_clock::now();
    if (now >= end) return false;
    if (io.stopped()) io.restart();
    if (io.run_one_for(end - now) == 0 && io.stopped()) return done();
  }
  return true;
}

// Runs whatever is ready now, without waiting for timers.
inline void settle(asio::io_context& io) {
  io.restart();
  io.poll();
}

template <class T>
struct TaskOutcome {
  bool finished = false;
  std::optional<T> value;
  std::exception_ptr failure;

  // The error code the task ended with, when it ended with a system_error.
  boost::system::error_code error() const {
    if (!failure) return {};
    try {
      std::rethrow_exception(failure);
    } catch (const boost::system::system_error& e) {
      return e.code();
    } catch (...) {
      return asio::error::fault;
    }
  }
};

// Starts `task` on `io`; `cancel`, when given, can cancel it (per-operation cancellation).
template <class T>
std::shared_ptr<TaskOutcome<T>> start(asio::io_context& io, asio::awaitable<T> task,
                                      asio::cancellation_signal* cancel = nullptr) {
  auto outcome = std::make_shared<TaskOutcome<T>>();
  auto record = [outcome](std::exception_ptr failure, T value) {
    outcome->finished = true;
    outcome->failure = failure;
    if (!failure) outcome->value.emplace(std::move(value));
  };
  if (cancel)
    asio::co_spawn(io, std::move(task), asio::bind_cancellation_slot(cancel->slot(), record));
  else
    asio::co_spawn(io, std::move(task), record);
  return outcome;
}

// The same for tasks without a value.
inline std::shared_ptr<TaskOutcome<bool>> start(asio::io_context& io, asio::awaitable<void> task,
                                                asio::cancellation_signal* cancel = nullptr) {
  auto outcome = std::make_shared<TaskOutcome<bool>>();
  auto record = [outcome](std::exception_ptr failure) {
    outcome->finished = true;
    outcome->failure = failure;
    if (!failure) outcome->value.emplace(true);
  };
  if (cancel)
    asio::co_spawn(io, std::move(task), asio::bind_cancellation_slot(cancel->slot(), record));
  else
    asio::co_spawn(io, std::move(task), record);
  return outcome;
}

}  // namespace test_support
