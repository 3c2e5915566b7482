#pragma once
// One timer per execution context for the deadlines of many operations. An operation enters its
// deadline with the watch to tell when it passes and leaves when it ends. Leaving cancels no
// timer: a cancelled wait wakes another thread of the context to complete it. Entering arms none
// while the timer is due sooner. The timer is armed at most a linger (100 ms) ahead and again
// while deadlines are left, so it wakes the context once a linger while deadlines run, and the
// context keeps work for up to one linger after the last of them. Meant for operations that come
// one after another, each under a limit far longer than it usually takes.
//
// A watch is told once, on a thread that runs the context, outside the keeper's lock, possibly
// just after it left (the two may cross). Every member may be called from any thread.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

namespace framework {

class SharedDeadlines : public boost::asio::execution_context::service {
 public:
  using clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds linger{100};
  static inline boost::asio::execution_context::id id;

  class Watch {
   public:
    virtual ~Watch() = default;
    virtual void passed() = 0;
  };

  // The keeper of the context that `executor` belongs to.
  static SharedDeadlines& of(const boost::asio::any_io_executor& executor) {
    namespace asio = boost::asio;
    return asio::use_service<SharedDeadlines>(asio::query(executor, asio::execution::context));
  }

  explicit SharedDeadlines(boost::asio::execution_context& context) : boost::asio::execution_context::service(context) {}

  // `executor` runs the timer's handler when the keeper has no timer yet; a strand's inner
  // executor is taken, so the handler never waits for a strand's other work.
  void enter(std::shared_ptr<Watch> watch, clock::time_point deadline, const boost::asio::any_io_executor& executor) {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    entries_.push_back({deadline, std::move(watch)});
    if (!timer_) timer_.emplace(unwrapped(executor));
    if (!armed_ || *armed_ > deadline) arm(std::min(deadline, clock::now() + linger));
  }

  // Removes every deadline of `watch`.
  void leave(const Watch& watch) {
    std::lock_guard lock(mutex_);
    entries_.remove_if([&watch](const Entry& entry) { return entry.watch.get() == &watch; });
  }

 private:
  struct Entry {
    clock::time_point deadline;
    std::shared_ptr<Watch> watch;
  };

  static boost::asio::any_io_executor unwrapped(const boost::asio::any_io_executor& executor) {
    namespace asio = boost::asio;
    if (auto* strand = executor.target<asio::strand<asio::any_io_executor>>()) return strand->get_inner_executor();
    if (auto* strand = executor.target<asio::strand<asio::io_context::executor_type>>()) return strand->get_inner_executor();
    return executor;
  }

  void arm(clock::time_point at) {
    armed_ = at;
    timer_->expires_at(at);
    timer_->async_wait([this, at](const boost::system::error_code& error) {
      if (!error) passed(at);
    });
  }

  void passed(clock::time_point at) {
    std::list<Entry> due;
    {
      std::lock_guard lock(mutex_);
      // A wait replaced by a nearer moment may still end as if it had passed.
      if (armed_ != at) return;
      armed_.reset();
      auto now = clock::now();
      std::optional<clock::time_point> next;
      for (auto entry = entries_.begin(); entry != entries_.end();) {
        auto current = entry++;
        if (current->deadline <= now)
          due.splice(due.end(), entries_, current);
        else if (!next || current->deadline < *next)
          next = current->deadline;
      }
      // Idle, the context keeps no timer, so it runs out of work.
      if (next)
        arm(std::min(*next, now + linger));
      else
        timer_.reset();
    }
    for (auto& entry : due) entry.watch->passed();
  }

  void shutdown() override {
    std::optional<boost::asio::steady_timer> timer;
    std::list<Entry> entries;
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
      entries.swap(entries_);
      armed_.reset();
      timer.swap(timer_);
    }
  }

  std::mutex mutex_;
  std::optional<boost::asio::steady_timer> timer_;
  std::optional<clock::time_point> armed_;
  std::list<Entry> entries_;
  bool stopped_ = false;
};

}  // namespace framework
