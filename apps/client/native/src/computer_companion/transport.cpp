#include "computer_companion/transport.hpp"

#include <signal.h>

#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/process/v2/process.hpp>
#include <boost/process/v2/stdio.hpp>
#include <framework/json_depth.hpp>
#include <framework/time_limit.hpp>
#include <algorithm>
#include <mutex>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace corvanta::computer_companion::transport {

namespace asio = boost::asio;
namespace bp = boost::process::v2;
using local_socket = asio::local::stream_protocol::socket;
using boost::system::error_code;

struct Helper::Child {
  std::optional<bp::process> process;

  // Empties the slot without signalling: the handle's own end would kill its pid, which after a
  // reap may name another process.
  void forget() {
    if (process) process->detach();
    process.reset();
  }
};

// The time limits of the exchanges of one operation (a request's probe and the request itself),
// taken one after another on one timer. When an exchange's limit passes, its socket is shut down,
// which ends whatever the exchange waits for at that moment, and the exchange counts as timed out
// whatever it read. A connect that has to wait is raced against the same deadline by the exchange
// itself, since a socket that is not yet held cannot be shut down. The timer stays armed from one exchange to the next: a later deadline is
// looked at only when the earlier one passes, which spares each exchange the arming and the
// cancellation of a timer of its own, each a system call or a round through the scheduler.
// Every use of the timer is made under the lock, since its handler may run on another thread;
// the lock also keeps the shutdown away from a descriptor that the exchange has already closed,
// whose number may name another file by then.
class ExchangeClock : public std::enable_shared_from_this<ExchangeClock> {
 public:
  using clock = std::chrono::steady_clock;

  explicit ExchangeClock(asio::any_io_executor executor) : timer_(std::move(executor)) {}

  // Starts an exchange whose limit passes at `deadline` (never, for the latest time point).
  void begin(clock::time_point deadline) {
    std::lock_guard lock(mutex_);
    deadline_ = deadline;
    active_ = true;
    expired_ = false;
    descriptor_ = -1;
    if (deadline != clock::time_point::max() && (!armed_ || *armed_ > deadline)) arm(deadline);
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
    if (armed_) timer_.cancel();
    armed_.reset();
  }

 private:
  void arm(clock::time_point at) {
    armed_ = at;
    timer_.expires_at(at);
    timer_.async_wait([self = shared_from_this(), at](const error_code& ec) {
      if (!ec) self->passed(at);
    });
  }
  void passed(clock::time_point at) {
    std::lock_guard lock(mutex_);
    // A wait replaced by a nearer deadline may still end as if it had passed.
    if (armed_ != at) return;
    armed_.reset();
    if (!active_ || deadline_ == clock::time_point::max()) return;
    if (clock::now() < deadline_) {
      arm(deadline_);
      return;
    }
    expired_ = true;
    if (descriptor_ >= 0) ::shutdown(descriptor_, SHUT_RDWR);
  }

  std::mutex mutex_;
  asio::steady_timer timer_;
  std::optional<clock::time_point> armed_;
  clock::time_point deadline_ = clock::time_point::max();
  int descriptor_ = -1;
  bool active_ = false, expired_ = false;
};

namespace {

// The clock of one operation, finished however the operation ends.
struct OperationClock {
  explicit OperationClock(asio::any_io_executor executor) : clock(std::make_shared<ExchangeClock>(std::move(executor))) {}
  ~OperationClock() { clock->finish(); }
  std::shared_ptr<ExchangeClock> clock;
};

// A cancelled step must end the exchange as cancelled, not as a failure of its own: a value
// would win over the outer limit that cancelled it.
void throw_if_aborted(const error_code& ec) {
  if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
}

// Reads the answer up to and including its first line feed, or to the end of the stream.
asio::awaitable<error_code> read_line(local_socket& socket, std::string& answer) {
  constexpr std::size_t first_read = 8192, largest_read = 1u << 20;
  std::unique_ptr<char[]> piece;
  std::size_t piece_size = 0, searched = 0;
  for (;;) {
    // The answer usually takes a moment, so the first read waits; later ones take what is there.
    std::size_t want = std::clamp(answer.size(), first_read, largest_read);
    if (want > piece_size) piece.reset(new char[piece_size = want]);
    error_code ec;
    std::size_t got = 0;
    if (!answer.empty()) got = socket.read_some(asio::buffer(piece.get(), want), ec);
    if (answer.empty() || ec == asio::error::would_block) {
      got = co_await socket.async_read_some(asio::buffer(piece.get(), want), asio::redirect_error(asio::use_awaitable, ec));
    }
    answer.append(piece.get(), got);
    if (ec) co_return ec;
    if (auto end = answer.find('\n', searched); end != std::string::npos) {
      answer.resize(end + 1);
      co_return error_code{};
    }
    searched = answer.size();
  }
}

// A connect that waits, held to the exchange's deadline: nullopt when the deadline passed first,
// after the connect has been cancelled.
asio::awaitable<std::optional<error_code>> connect_in_time(asio::awaitable<error_code> connecting, ExchangeClock& limit) {
  auto deadline = limit.deadline();
  if (deadline == std::chrono::steady_clock::time_point::max()) co_return co_await std::move(connecting);
  auto left = std::max(deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero());
  auto connected = co_await framework::with_time_limit(left, std::move(connecting));
  if (!connected) limit.lapse();
  co_return connected;
}

asio::awaitable<error_code> async_connect(local_socket& socket, asio::local::stream_protocol::endpoint endpoint) {
  error_code ec;
  co_await socket.async_connect(endpoint, asio::redirect_error(asio::use_awaitable, ec));
  co_return ec;
}

asio::awaitable<HelperResult<std::string>> exchange(std::filesystem::path socket_path, HelperConnector connect,
                                                    std::string line, std::shared_ptr<ExchangeClock> limit) {
  auto executor = co_await asio::this_coro::executor;
  local_socket socket(executor);
  // Declared after the socket, so the limit lets go of it before it closes.
  struct Release {
    ExchangeClock& limit;
    ~Release() { limit.end(); }
  } release{*limit};
  error_code ec;
  if (connect) {
    auto connected = co_await connect_in_time(connect(socket), *limit);
    if (!connected) co_return HelperError::unavailable("");
    ec = *connected;
    if (!ec) socket.non_blocking(true, ec);
  } else {
    asio::local::stream_protocol::endpoint endpoint;
    try {
      endpoint = asio::local::stream_protocol::endpoint(socket_path.string());
    } catch (const boost::system::system_error& failure) {
      co_return HelperError::unavailable("helper socket: " + failure.code().message());
    }
    // A local connect completes at once unless the helper's backlog is full; only then is it awaited.
    socket.open(endpoint.protocol(), ec);
    if (!ec) socket.non_blocking(true, ec);
    // Not socket.connect: that one waits, blocking the thread, while the connect is in progress.
    if (!ec && ::connect(socket.native_handle(), endpoint.data(), static_cast<socklen_t>(endpoint.size())) != 0)
      ec.assign(errno, boost::system::system_category());
    if (ec == asio::error::would_block || ec == asio::error::in_progress) {
      auto connected = co_await connect_in_time(async_connect(socket, endpoint), *limit);
      if (!connected) co_return HelperError::unavailable("");
      ec = *connected;
    }
  }
  throw_if_aborted(ec);
  if (ec) co_return HelperError::unavailable("helper socket: " + ec.message());
  if (!limit->hold(socket.native_handle())) co_return HelperError::unavailable("");

  std::size_t written = socket.send(asio::buffer(line), MSG_NOSIGNAL, ec);
  if (ec == asio::error::would_block) {
    ec = {};
    written = 0;
  }
  if (!ec && written < line.size()) {
    written += co_await asio::async_write(socket, asio::buffer(line.data() + written, line.size() - written),
                                          asio::redirect_error(asio::use_awaitable, ec));
  }
  throw_if_aborted(ec);
  if (!ec && written == 0) ec = asio::error::broken_pipe;
  if (ec) co_return HelperError::unavailable("helper write: " + ec.message());

  std::string answer;
  ec = co_await read_line(socket, answer);
  throw_if_aborted(ec);
  if (ec && ec != asio::error::eof) co_return HelperError::unavailable("helper read: " + ec.message());
  if (!framework::valid_utf8(answer)) {
    co_return HelperError::unavailable("helper read: stream did not contain valid UTF-8");
  }
  co_return answer;
}

bool representable(std::chrono::steady_clock::duration limit) {
  return limit <= std::chrono::steady_clock::time_point::max() - std::chrono::steady_clock::now();
}

}  // namespace

Helper::Helper(std::filesystem::path cache_dir, HelperOptions options)
    : socket_path_(std::move(cache_dir) / ("cu-" + std::to_string(::getpid()) + ".sock")),
      options_(std::move(options)),
      child_(std::make_unique<Child>()) {}

Helper::~Helper() = default;

asio::awaitable<HelperResult<std::string>> Helper::exchange_line(std::string cmd, json args,
                                                                 std::chrono::steady_clock::duration limit,
                                                                 std::shared_ptr<ExchangeClock> clock) {
  std::string line = request_line(next_request_id(), cmd, args);
  clock->begin(representable(limit) ? std::chrono::steady_clock::now() + limit : std::chrono::steady_clock::time_point::max());
  auto answer = co_await exchange(socket_path_, options_.connect, std::move(line), clock);
  if (clock->expired()) co_return HelperError::unavailable("helper command '" + cmd + "' timed out");
  co_return answer;
}

asio::awaitable<HelperResult<json>> Helper::raw(std::string cmd, json args, std::chrono::steady_clock::duration limit) {
  auto executor = co_await asio::this_coro::executor;
  OperationClock timing(executor);
  auto answer = co_await exchange_line(std::move(cmd), std::move(args), limit, timing.clock);
  if (!answer) co_return answer.error();
  co_return helper_response(answer.value());
}

asio::awaitable<std::optional<json>> Helper::probe(Diagnostics diagnostics, std::shared_ptr<ExchangeClock> clock) {
  auto answer = co_await exchange_line("diagnostics", json::object(), options_.timings.probe, std::move(clock));
  if (!answer) co_return std::nullopt;
  if (diagnostics == Diagnostics::Drop) {
    // Only whether it succeeded matters: the answer need not be built into a value.
    if (!helper_succeeded(answer.value())) co_return std::nullopt;
    co_return json(nullptr);
  }
  auto result = helper_response(answer.value());
  if (!result) co_return std::nullopt;
  co_return std::move(result).value();
}

asio::awaitable<HelperResult<json>> Helper::ensure() {
  auto executor = co_await asio::this_coro::executor;
  OperationClock timing(executor);
  co_return co_await ready(Diagnostics::Keep, timing.clock);
}

asio::awaitable<HelperResult<json>> Helper::ready(Diagnostics diagnostics, std::shared_ptr<ExchangeClock> clock) {
  const HelperTimings timings = options_.timings;
  if (auto answer = co_await probe(diagnostics, clock)) co_return std::move(*answer);

  auto executable = sidecar_path(options_.folder);
  if (!executable) co_return executable.error();
  std::error_code ignored;
  std::filesystem::create_directories(socket_path_.parent_path(), ignored);

  {
    auto guard = co_await child_lock_.lock();
    auto& slot = child_->process;
    error_code ec;
    bool running = slot && slot->running(ec) && !ec;
    // A process that is not running has been reaped by that question (or is no child of ours),
    // so its pid is no longer ours to signal.
    if (!running) {
      child_->forget();
      auto executor = co_await asio::this_coro::executor;
      bp::process started = bp::default_process_launcher()(
          executor, ec, bp::filesystem::path(executable.value().string()),
          std::vector<std::string>{"serve", "--socket", socket_path_.string()},
          bp::process_stdio{nullptr, nullptr, nullptr});
      if (ec) co_return HelperError::unavailable("could not start the computer-use helper: " + ec.message());
      slot.emplace(std::move(started));
    }
  }

  auto deadline = std::chrono::steady_clock::now() + timings.readiness;
  auto executor = co_await asio::this_coro::executor;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto answer = co_await probe(diagnostics, clock)) co_return std::move(*answer);
    asio::steady_timer pause(executor, timings.retry);
    co_await pause.async_wait(asio::use_awaitable);
  }
  co_return HelperError::unavailable("The computer-use helper did not start.");
}

asio::awaitable<HelperResult<json>> Helper::request(std::string cmd, json args, std::chrono::steady_clock::duration limit) {
  auto executor = co_await asio::this_coro::executor;
  OperationClock timing(executor);
  auto running = co_await ready(Diagnostics::Drop, timing.clock);
  if (!running) co_return running.error();
  auto answer = co_await exchange_line(std::move(cmd), std::move(args), limit, timing.clock);
  if (!answer) co_return answer.error();
  co_return helper_response(answer.value());
}

asio::awaitable<void> Helper::stop() {
  auto guard = co_await child_lock_.lock();
  if (auto& slot = child_->process) {
    if (::kill(slot->id(), SIGKILL) == 0) {
      error_code ignored;
      slot->wait(ignored);
    }
    child_->forget();
  }
  std::error_code ignored;
  std::filesystem::remove(socket_path_, ignored);
}

asio::awaitable<std::optional<int>> Helper::child_id() {
  auto guard = co_await child_lock_.lock();
  if (!child_->process) co_return std::nullopt;
  co_return child_->process->id();
}

}  // namespace corvanta::computer_companion::transport
