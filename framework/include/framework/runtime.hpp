#pragma once
// The asynchronous runtime: one io_context run by a few worker threads, where tasks are C++20
// coroutines started detached, and a separate pool for blocking work. Everything here may be used
// from any thread. GTK is never touched from the runtime; post to the main thread instead
// (AppHandle::run_on_main_thread).

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace framework {

namespace asio = boost::asio;

class Runtime {
 public:
  explicit Runtime(unsigned workers = 0, unsigned blocking_threads = 4);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& io() { return io_; }
  asio::any_io_executor executor() { return io_.get_executor(); }
  asio::thread_pool& blocking_pool() { return blocking_; }

  // Starts a task; nothing can await or cancel it. An exception that escapes it is dropped.
  void spawn(asio::awaitable<void> task) {
    asio::co_spawn(io_, std::move(task), [](std::exception_ptr) {});
  }

  // Runs `work` on the blocking pool and resumes the awaiting task with its result.
  template <class F>
  asio::awaitable<std::invoke_result_t<F>> spawn_blocking(F work);

  // Stops the workers and joins them. Called by the destructor.
  void stop();

 private:
  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard_;
  asio::thread_pool blocking_;
  std::vector<std::thread> workers_;
};

template <class F>
asio::awaitable<std::invoke_result_t<F>> Runtime::spawn_blocking(F work) {
  using R = std::invoke_result_t<F>;
  auto& pool = blocking_;
  if constexpr (std::is_void_v<R>) {
    co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr)>(
        [&pool, work = std::move(work)](auto handler) mutable {
          asio::post(pool, [handler = std::move(handler), work = std::move(work)]() mutable {
            std::exception_ptr failure;
            try {
              work();
            } catch (...) {
              failure = std::current_exception();
            }
            auto ex = asio::get_associated_executor(handler);
            asio::post(ex, [handler = std::move(handler), failure]() mutable { std::move(handler)(failure); });
          });
        },
        asio::use_awaitable);
  } else {
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, R)>(
        [&pool, work = std::move(work)](auto handler) mutable {
          asio::post(pool, [handler = std::move(handler), work = std::move(work)]() mutable {
            std::exception_ptr failure;
            std::optional<R> value;
            try {
              value.emplace(work());
            } catch (...) {
              failure = std::current_exception();
            }
            auto ex = asio::get_associated_executor(handler);
            asio::post(ex, [handler = std::move(handler), failure, value = std::move(value)]() mutable {
              std::move(handler)(failure, value ? std::move(*value) : R{});
            });
          });
        },
        asio::use_awaitable);
  }
}

}  // namespace framework
