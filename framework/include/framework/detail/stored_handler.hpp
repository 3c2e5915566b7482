#pragma once
// Plumbing shared by the runtime primitives: a completion handler kept without its type until an
// event completes it, and the hook that lets per-operation cancellation reach a queued waiter.
// A stored handler always completes through its own executor (a post), never inline, so no
// primitive resumes a task while it holds its own lock.

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>

namespace framework::detail {

namespace asio = boost::asio;

// A handler parked in one of the primitives sits outside Asio's queues, so the context's shutdown
// cannot destroy it as it destroys a task waiting on a timer or a socket. Yet the handler owns its
// task's frame, and the frame often owns the primitive that holds the handler: a task still parked
// when the runtime stops would never be destroyed. Each context keeps its parked handlers here, and
// its shutdown destroys them; after it, a completed handler is destroyed instead of run.
class ParkedHandlers : public asio::execution_context::service {
 public:
  struct Entry {
    virtual ~Entry() = default;
    virtual void drop() = 0;  // destroys the handler without running it
  };
  class Registry {
   public:
    // Gives nullopt once the context has shut down; the caller then drops the handler.
    std::optional<std::uint64_t> park(std::weak_ptr<Entry> entry) {
      std::lock_guard lock(mutex_);
      if (stopped_) return std::nullopt;
      entries_.emplace(++last_, std::move(entry));
      return last_;
    }
    void unpark(std::uint64_t number) {
      std::lock_guard lock(mutex_);
      entries_.erase(number);
    }
    bool stopped() const {
      std::lock_guard lock(mutex_);
      return stopped_;
    }
    // Dropping a handler can end a task whose frame holds other parked handlers; they are parked
    // here too, or are dropped at once, so the loop ends with none left.
    void stop() {
      for (;;) {
        std::unordered_map<std::uint64_t, std::weak_ptr<Entry>> parked;
        {
          std::lock_guard lock(mutex_);
          stopped_ = true;
          parked.swap(entries_);
        }
        if (parked.empty()) return;
        for (auto& [number, weak] : parked)
          if (auto entry = weak.lock()) entry->drop();
      }
    }

   private:
    mutable std::mutex mutex_;
    bool stopped_ = false;
    std::uint64_t last_ = 0;
    std::unordered_map<std::uint64_t, std::weak_ptr<Entry>> entries_;
  };

  static inline asio::execution_context::id id;
  explicit ParkedHandlers(asio::execution_context& context)
      : asio::execution_context::service(context), registry_(std::make_shared<Registry>()) {}
  std::shared_ptr<Registry> registry() const { return registry_; }

 private:
  void shutdown() override { registry_->stop(); }
  std::shared_ptr<Registry> registry_;
};

template <class Handler>
class ParkedHandler : public ParkedHandlers::Entry {
 public:
  explicit ParkedHandler(Handler handler) : handler_(std::move(handler)) {}
  ~ParkedHandler() override { leave(); }

  // Parks the handler in the registry of its context; one whose context has shut down is dropped.
  static std::shared_ptr<ParkedHandler> park(Handler handler, std::shared_ptr<ParkedHandlers::Registry> registry) {
    auto parked = std::make_shared<ParkedHandler>(std::move(handler));
    bool stopped;
    {
      std::lock_guard lock(parked->mutex_);
      parked->registry_ = registry;
      parked->number_ = registry->park(parked);
      stopped = !parked->number_;
    }
    if (stopped) parked->drop();
    return parked;
  }

  // The handler, once; nothing when it was taken or dropped before.
  std::optional<Handler> take() {
    std::optional<Handler> taken;
    {
      std::lock_guard lock(mutex_);
      if (handler_) {
        taken.emplace(std::move(*handler_));
        handler_.reset();
      }
    }
    leave();
    return taken;
  }

  void drop() override {
    auto handler = take();  // destroyed here, outside the lock
  }

 private:
  void leave() {
    std::optional<std::uint64_t> number;
    {
      std::lock_guard lock(mutex_);
      number.swap(number_);
    }
    if (number) registry_->unpark(*number);
  }

  std::mutex mutex_;
  std::optional<Handler> handler_;
  std::shared_ptr<ParkedHandlers::Registry> registry_;
  std::optional<std::uint64_t> number_;
};

template <class... Args>
class StoredHandler {
 public:
  StoredHandler() = default;

  // Takes the handler over; the executor it is associated with counts as busy until it completes,
  // as it would for any pending Asio operation.
  template <class Handler>
  explicit StoredHandler(Handler handler) {
    auto executor = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
    auto registry = asio::use_service<ParkedHandlers>(asio::query(executor, asio::execution::context)).registry();
    auto parked = ParkedHandler<Handler>::park(std::move(handler), registry);
    run_ = [executor = std::move(executor), parked = std::move(parked), registry = std::move(registry)](Args... args) mutable {
      auto handler = parked->take();
      if (!handler || registry->stopped()) return;
      asio::post(executor, [handler = std::move(*handler), values = std::make_tuple(std::move(args)...)]() mutable {
        std::apply([&](auto&... v) { std::move(handler)(std::move(v)...); }, values);
      });
    };
  }

  explicit operator bool() const { return static_cast<bool>(run_); }

  // Completes the handler once; later calls do nothing.
  void operator()(Args... args) {
    if (!run_) return;
    auto run = std::exchange(run_, nullptr);
    run(std::move(args)...);
  }

 private:
  std::function<void(Args...)> run_;
};

// Splits a handler into its type-erased completion and its cancellation slot.
template <class... Args, class Handler>
std::pair<StoredHandler<Args...>, asio::cancellation_slot> store_handler(Handler handler) {
  asio::cancellation_slot slot = asio::get_associated_cancellation_slot(handler);
  return {StoredHandler<Args...>(std::move(handler)), slot};
}

// Arranges for `cancel` to run when the operation owning `slot` is cancelled. `cancel` must be
// safe to run after the operation has completed by other means (it then finds nothing to do).
template <class Cancel>
void on_cancel(asio::cancellation_slot& slot, Cancel cancel) {
  if (slot.is_connected())
    slot.assign([cancel = std::move(cancel)](asio::cancellation_type) mutable { cancel(); });
}

}  // namespace framework::detail

namespace framework::detail {

// Removes the waiter with `id` from a queue of waiters, if it is still there.
template <class Waiters>
auto take_waiter(Waiters& waiters, std::uint64_t id) -> std::optional<typename Waiters::value_type> {
  for (auto it = waiters.begin(); it != waiters.end(); ++it) {
    if (it->id != id) continue;
    std::optional<typename Waiters::value_type> found(std::move(*it));
    waiters.erase(it);
    return found;
  }
  return std::nullopt;
}

}  // namespace framework::detail
