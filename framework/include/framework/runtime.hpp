#pragma once
// The asynchronous runtime: one io_context run by a few worker threads, where tasks are C++20
// coroutines started detached, and a separate pool for blocking work. Everything here may be used
// from any thread. GTK is never touched from the runtime; post to the main thread instead
// (AppHandle::run_on_main_thread).
//
// GCC 12 destroys a braced temporary (a capturing lambda, an aggregate) that is created inside a
// co_await expression twice. Name such objects before the co_await: `co_await f(T{x})`, or an
// async_initiate whose initiation is a capturing lambda written in place, corrupts memory. It also
// runs the coroutines of both arms of a conditional expression (`c ? co_await f() : co_await g()`);
// write an if statement instead.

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

  // Stops the workers and joins them, then destroys the work they left: the frames of suspended
  // tasks and the blocking jobs not yet run, with the handles they hold. Called by the destructor.
  void stop();

 private:
  // Contexts whose pending work can be destroyed before the context itself is.
  struct IoContext : asio::io_context {
    void drop_pending() { shutdown(); }
  };
  struct ThreadPool : asio::thread_pool {
    using asio::thread_pool::thread_pool;
    void drop_pending() { shutdown(); }
  };

  IoContext io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard_;
  ThreadPool blocking_;
  std::vector<std::thread> workers_;
};

template <class F>
asio::awaitable<std::invoke_result_t<F>> Runtime::spawn_blocking(F work) {
  using R = std::invoke_result_t<F>;
  // The value travels as an optional so that R need not be default-constructible.
  using Outcome = std::conditional_t<std::is_void_v<R>, bool, std::optional<R>>;
  auto& pool = blocking_;
  auto initiation = [&pool, work = std::move(work)](auto handler) mutable {
    asio::post(pool, [handler = std::move(handler), job = std::optional<F>(std::move(work))]() mutable {
      std::exception_ptr failure;
      Outcome outcome{};
      try {
        if constexpr (std::is_void_v<R>)
          (*job)();
        else
          outcome.emplace((*job)());
      } catch (...) {
        failure = std::current_exception();
      }
      job.reset();  // the work's captures are gone before the awaiting task resumes
      auto ex = asio::get_associated_executor(handler);
      // The exception travels by move, so the awaiting task holds its last reference and it ends
      // on that thread. (libstdc++ counts these references inside itself, out of ThreadSanitizer's
      // sight, so an end on this thread is reported as a race with the reader.)
      asio::post(ex, [handler = std::move(handler), failure = std::move(failure), outcome = std::move(outcome)]() mutable {
        std::move(handler)(failure, std::move(outcome));
      });
    });
  };
  // Named, not a temporary of the co_await expression: GCC 12 destroys such temporaries twice.
  auto outcome = co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, Outcome)>(
      std::move(initiation), asio::use_awaitable);
  if constexpr (!std::is_void_v<R>) co_return std::move(*outcome);
}

}  // namespace framework
