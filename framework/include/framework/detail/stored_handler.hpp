#pragma once
// Plumbing shared by the runtime primitives: a completion handler kept without its type until an
// event completes it, and the hook that lets per-operation cancellation reach a queued waiter.
// A stored handler always completes through its own executor (a post), never inline, so no
// primitive resumes a task while it holds its own lock.

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

namespace framework::detail {

namespace asio = boost::asio;

template <class... Args>
class StoredHandler {
 public:
  StoredHandler() = default;

  // Takes the handler over; the executor it is associated with counts as busy until it completes,
  // as it would for any pending Asio operation.
  template <class Handler>
  explicit StoredHandler(Handler handler) {
    auto executor = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
    auto shared = std::make_shared<Handler>(std::move(handler));
    run_ = [executor = std::move(executor), shared = std::move(shared)](Args... args) mutable {
      asio::post(executor, [shared = std::move(shared), values = std::make_tuple(std::move(args)...)]() mutable {
        std::apply([&](auto&... v) { std::move (*shared)(std::move(v)...); }, values);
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
