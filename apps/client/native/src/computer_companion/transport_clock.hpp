#pragma once
// The time limits of the exchanges of one helper operation (a request's probe and the request
// itself), one after another. When an exchange's limit passes, its socket is shut down, which ends
// whatever the exchange waits for at that moment, and the exchange counts as timed out whatever it
// read. A connect that has to wait is raced against the same deadline by the exchange itself,
// since a socket that is not yet held cannot be shut down.
//
// The deadlines are kept by the context's shared timer, which an operation neither arms nor
// cancels in the usual case (each a system call or a round through the scheduler, and a cancelled
// wait wakes another thread): the clock stays entered from one exchange to the next, and a later
// deadline is looked at only when the earlier one passes. Every use of the clock's state is made
// under the lock, since the shared timer tells it on another thread; the lock also keeps the
// shutdown away from a descriptor that the exchange has already closed, whose number may name
// another file by then. Internal to the transport.

#include <sys/socket.h>

#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <framework/shared_deadlines.hpp>
#include <memory>
#include <mutex>
#include <optional>

namespace corvanta::computer_companion::transport {

class ExchangeClock : public framework::SharedDeadlines::Watch, public std::enable_shared_from_this<ExchangeClock> {
 public:
  using clock = std::chrono::steady_clock;

  explicit ExchangeClock(boost::asio::any_io_executor executor)
      : executor_(std::move(executor)), keeper_(framework::SharedDeadlines::of(executor_)) {}

  // Starts an exchange whose limit passes at `deadline` (never, for the latest time point).
  void begin(clock::time_point deadline) {
    std::lock_guard lock(mutex_);
    deadline_ = deadline;
    active_ = true;
    expired_ = false;
    descriptor_ = -1;
    if (deadline != clock::time_point::max() && (!entered_ || *entered_ > deadline)) enter(deadline);
  }
  clock::time_point deadline() {
    std::lock_guard lock(mutex_);
    return deadline_;
  }
  // The exchange's own wait ran out at the deadline.
  void lapse() {
    std::lock_guard lock(mutex_);
    if (active_) expired_ = true;
  }
  // False when the limit passed before the socket was held.
  bool hold(int descriptor) {
    std::lock_guard lock(mutex_);
    descriptor_ = descriptor;
    return !expired_;
  }
  void end() {
    std::lock_guard lock(mutex_);
    active_ = false;
    descriptor_ = -1;
  }
  bool expired() {
    std::lock_guard lock(mutex_);
    return expired_;
  }
  // After the operation's last exchange.
  void finish() {
    std::lock_guard lock(mutex_);
    if (entered_) keeper_.leave(*this);
    entered_.reset();
  }

 private:
  void enter(clock::time_point at) {
    if (entered_) keeper_.leave(*this);
    entered_ = at;
    keeper_.enter(shared_from_this(), at, executor_);
  }
  void passed() override {
    std::lock_guard lock(mutex_);
    auto now = clock::now();
    // Told of a deadline it has left, the clock may still be entered at a later one.
    if (entered_ && *entered_ <= now) entered_.reset();
    if (!active_ || deadline_ == clock::time_point::max()) return;
    if (now < deadline_) {
      if (!entered_ || *entered_ > deadline_) enter(deadline_);
      return;
    }
    expired_ = true;
    if (descriptor_ >= 0) ::shutdown(descriptor_, SHUT_RDWR);
  }

  std::mutex mutex_;
  boost::asio::any_io_executor executor_;
  framework::SharedDeadlines& keeper_;
  std::optional<clock::time_point> entered_;
  clock::time_point deadline_ = clock::time_point::max();
  int descriptor_ = -1;
  bool active_ = false, expired_ = false;
};

// The clock of one operation, finished however the operation ends.
struct OperationClock {
  explicit OperationClock(boost::asio::any_io_executor executor)
      : clock(std::make_shared<ExchangeClock>(std::move(executor))) {}
  ~OperationClock() { clock->finish(); }
  std::shared_ptr<ExchangeClock> clock;
};

}  // namespace corvanta::computer_companion::transport
