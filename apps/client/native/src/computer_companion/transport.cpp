#include "computer_companion/transport.hpp"

#include "computer_companion/transport_clock.hpp"

#include <signal.h>

#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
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

namespace {

using Clock = std::shared_ptr<ExchangeClock>;

// A cancelled step must end the exchange as cancelled, not as a failure of its own: a value
// would win over the outer limit that cancelled it.
void throw_if_aborted(const error_code& ec) {
  if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
}

// The first 8192 bytes of each answer are read into a buffer that the thread keeps for its next
// exchange, so the usual answer costs no allocation of that size (which also makes the allocator
// sort its small free blocks).
class AnswerReadBuffer {
 public:
  static constexpr std::size_t size = 8192;
  AnswerReadBuffer() : data_(kept() ? std::move(kept()) : std::make_unique<char[]>(size)) {}
  ~AnswerReadBuffer() {
    if (!kept()) kept() = std::move(data_);
  }
  AnswerReadBuffer(const AnswerReadBuffer&) = delete;
  AnswerReadBuffer& operator=(const AnswerReadBuffer&) = delete;
  char* data() { return data_.get(); }

 private:
  // Only taken and given back by the thread itself, never across a suspension.
  static std::unique_ptr<char[]>& kept() {
    thread_local std::unique_ptr<char[]> buffer;
    return buffer;
  }
  std::unique_ptr<char[]> data_;
};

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

// A socket for the socket file, non-blocking and never inherited by the children the client starts.
int open_helper_socket(error_code& ec) {
  int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (descriptor < 0) ec.assign(errno, boost::system::system_category());
  return descriptor;
}

}  // namespace

// A socket for the next exchange to the socket file, opened while an exchange waits for its answer
// instead of when the next one begins, where the helper would wait for it. Not connected, so the
// helper does not see it, and not yet with the reactor, which would be woken by its hang-up.
class SpareSocket {
 public:
  ~SpareSocket() { clear(); }

  // After a send: keeps a socket for the next exchange unless one is kept.
  void fill() {
    {
      std::lock_guard lock(mutex_);
      if (descriptor_ >= 0) return;
    }
    error_code ignored;
    int opened = open_helper_socket(ignored);
    if (opened < 0) return;
    std::lock_guard lock(mutex_);
    if (descriptor_ < 0) opened = std::exchange(descriptor_, opened);
    if (opened >= 0) ::close(opened);
  }
  // The kept socket, or -1.
  int take() {
    std::lock_guard lock(mutex_);
    return std::exchange(descriptor_, -1);
  }
  void clear() {
    if (int kept = take(); kept >= 0) ::close(kept);
  }

 private:
  std::mutex mutex_;
  int descriptor_ = -1;
};

namespace {

// Where the exchanges go: the socket file, or a connector in its place. Held by the Helper,
// which outlives its operations.
struct HelperRoute {
  const std::optional<asio::local::stream_protocol::endpoint>& endpoint;
  const std::string& endpoint_error;
  const HelperConnector& connect;
  SpareSocket& spare;
};

// The connection of one exchange; the clock lets go of its socket before it closes.
class HelperConnection {
 public:
  explicit HelperConnection(const asio::any_io_executor& executor) : socket_(executor) {}
  ~HelperConnection() { close(); }
  HelperConnection(const HelperConnection&) = delete;
  HelperConnection& operator=(const HelperConnection&) = delete;

  local_socket& socket() { return socket_; }
  void hold(Clock clock) { clock_ = std::move(clock); }
  // Connects to the socket file without waiting; the socket then joins the reactor. A local
  // connect completes at once unless the helper's backlog is full: would_block, to be awaited.
  error_code connect_now(const HelperRoute& route) {
    error_code ec;
    int descriptor = route.spare.take();
    if (descriptor < 0) descriptor = open_helper_socket(ec);
    if (descriptor < 0) return ec;
    const auto& endpoint = *route.endpoint;
    if (::connect(descriptor, endpoint.data(), static_cast<socklen_t>(endpoint.size())) != 0)
      ec.assign(errno, boost::system::system_category());
    if (ec == asio::error::in_progress) ec = asio::error::would_block;
    error_code joined;
    if (!ec || ec == asio::error::would_block) socket_.assign(endpoint.protocol(), descriptor, joined);
    // Asio's own sends wait for room unless it knows the socket is non-blocking.
    if (!joined && socket_.is_open()) socket_.non_blocking(true, joined);
    if (!socket_.is_open()) ::close(descriptor);
    return joined ? joined : ec;
  }
  void close() {
    if (clock_) clock_->end();
    clock_.reset();
    error_code ignored;
    socket_.close(ignored);
  }

 private:
  local_socket socket_;
  Clock clock_;
};

// The connect that has to wait: through the connector, or to a helper whose backlog is full.
// Nothing when the exchange's deadline passed first.
asio::awaitable<std::optional<error_code>> connect_helper_waiting(HelperRoute route, local_socket& socket, ExchangeClock& clock) {
  if (!route.connect) co_return co_await connect_in_time(async_connect(socket, *route.endpoint), clock);
  auto connected = co_await connect_in_time(route.connect(socket), clock);
  if (connected && !*connected) socket.non_blocking(true, *connected);
  co_return connected;
}

// The rest of a line that the socket did not take at once.
asio::awaitable<error_code> send_helper_rest(local_socket& socket, std::string_view rest) {
  error_code ec;
  std::size_t written = co_await asio::async_write(socket, asio::buffer(rest), asio::redirect_error(asio::use_awaitable, ec));
  if (!ec && written == 0) ec = asio::error::broken_pipe;
  co_return ec;
}

bool representable(std::chrono::steady_clock::duration limit) {
  return limit <= std::chrono::steady_clock::time_point::max() - std::chrono::steady_clock::now();
}

// The failure of a send, if it failed; a cancelled one ends the exchange as cancelled.
std::optional<HelperError> helper_write_failure(const error_code& ec) {
  throw_if_aborted(ec);
  if (ec) return HelperError::unavailable("helper write: " + ec.message());
  return std::nullopt;
}

// One exchange of `cmd`'s line under `limit`: connect, send the line, read the answer up to and
// including its first line feed (or to the end of the stream), close. One coroutine for all of
// it: each nested one costs a frame and a round of resumption.
asio::awaitable<HelperResult<std::string>> exchange(HelperRoute route, const std::string& cmd, std::string line,
                                                    std::chrono::steady_clock::duration limit, Clock clock) {
  auto executor = co_await asio::this_coro::executor;
  HelperConnection connection(executor);
  clock->begin(representable(limit) ? std::chrono::steady_clock::now() + limit : std::chrono::steady_clock::time_point::max());
  local_socket& socket = connection.socket();
  connection.hold(clock);
  HelperResult<std::string> done = HelperError::unavailable("");
  error_code ec;
  bool connected = false;
  if (!route.connect && !route.endpoint) {
    done = HelperError::unavailable(route.endpoint_error);
  } else {
    connected = true;
    if (!route.connect) ec = connection.connect_now(route);
    if (route.connect || ec == asio::error::would_block) {
      auto outcome = co_await connect_helper_waiting(route, socket, *clock);
      connected = outcome.has_value();
      if (outcome) ec = *outcome;
    }
  }
  if (connected) {
    throw_if_aborted(ec);
    if (ec) {
      connected = false;
      done = HelperError::unavailable("helper socket: " + ec.message());
    } else if (!clock->hold(socket.native_handle())) {
      connected = false;
    }
  }
  bool sent = false;
  if (connected) {
    std::size_t written = socket.send(asio::buffer(line), MSG_NOSIGNAL, ec);
    if (ec == asio::error::would_block) {
      ec = {};
      written = 0;
    }
    if (!ec && written < line.size()) ec = co_await send_helper_rest(socket, std::string_view(line).substr(written));
    if (auto failure = helper_write_failure(ec)) done = std::move(*failure);
    else sent = true;
  }
  if (sent) {
    // While the helper answers.
    if (!route.connect) route.spare.fill();
    constexpr std::size_t largest_read = 1u << 20;
    std::string answer;
    AnswerReadBuffer first;
    std::unique_ptr<char[]> larger;
    char* piece = first.data();
    std::size_t piece_size = AnswerReadBuffer::size, searched = 0;
    for (;;) {
      // The answer usually takes a moment, so the first read waits; later ones take what is there.
      std::size_t want = std::clamp(answer.size(), AnswerReadBuffer::size, largest_read);
      if (want > piece_size) {
        larger.reset(new char[piece_size = want]);
        piece = larger.get();
      }
      std::size_t got = 0;
      if (!answer.empty()) got = socket.read_some(asio::buffer(piece, want), ec);
      if (answer.empty() || ec == asio::error::would_block) {
        got = co_await socket.async_read_some(asio::buffer(piece, want), asio::redirect_error(asio::use_awaitable, ec));
      }
      answer.append(piece, got);
      if (ec) break;
      if (auto end = answer.find('\n', searched); end != std::string::npos) {
        answer.resize(end + 1);
        break;
      }
      searched = answer.size();
    }
    throw_if_aborted(ec);
    if (ec && ec != asio::error::eof)
      done = HelperError::unavailable("helper read: " + ec.message());
    else if (!framework::valid_utf8(answer))
      done = HelperError::unavailable("helper read: stream did not contain valid UTF-8");
    else
      done = std::move(answer);
  }
  connection.close();
  if (clock->expired()) co_return HelperError::unavailable("helper command '" + cmd + "' timed out");
  co_return done;
}

std::string helper_line_of(const std::string& cmd, const json& args) { return request_line(next_request_id(), cmd, args); }

}  // namespace

Helper::Helper(std::filesystem::path cache_dir, HelperOptions options)
    : socket_path_(std::move(cache_dir) / ("cu-" + std::to_string(::getpid()) + ".sock")),
      options_(std::move(options)),
      child_(std::make_unique<Child>()),
      spare_(std::make_unique<SpareSocket>()) {
  try {
    endpoint_.emplace(socket_path_.string());
  } catch (const boost::system::system_error& failure) {
    endpoint_error_ = "helper socket: " + failure.code().message();
  }
}

Helper::~Helper() = default;

asio::awaitable<HelperResult<json>> Helper::raw(std::string cmd, json args, std::chrono::steady_clock::duration limit) {
  auto executor = co_await asio::this_coro::executor;
  OperationClock timing(executor);
  std::string line = helper_line_of(cmd, args);
  HelperRoute route{endpoint_, endpoint_error_, options_.connect, *spare_};
  auto answer = co_await exchange(route, cmd, std::move(line), limit, timing.clock);
  if (!answer) co_return answer.error();
  co_return helper_response(answer.value());
}

asio::awaitable<std::optional<json>> Helper::probe(Diagnostics diagnostics, std::shared_ptr<ExchangeClock> clock) {
  HelperRoute route{endpoint_, endpoint_error_, options_.connect, *spare_};
  const std::string command = "diagnostics";
  std::string line = helper_line_of(command, json::object());
  auto answer = co_await exchange(route, command, std::move(line), options_.timings.probe, std::move(clock));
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
  if (auto answer = co_await probe(diagnostics, clock)) co_return std::move(*answer);
  co_return co_await start(diagnostics, std::move(clock));
}

asio::awaitable<HelperResult<json>> Helper::start(Diagnostics diagnostics, std::shared_ptr<ExchangeClock> clock) {
  const HelperTimings timings = options_.timings;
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
  HelperRoute route{endpoint_, endpoint_error_, options_.connect, *spare_};
  // The probe, as ready() makes it, here without a coroutine of its own: only whether it
  // succeeded matters.
  const std::string probe_command = "diagnostics";
  std::string probe_line = helper_line_of(probe_command, json::object());
  auto probed = co_await exchange(route, probe_command, std::move(probe_line), options_.timings.probe, timing.clock);
  if (!probed || !helper_succeeded(probed.value())) {
    auto running = co_await start(Diagnostics::Drop, timing.clock);
    if (!running) co_return running.error();
  }
  std::string line = helper_line_of(cmd, args);
  auto answer = co_await exchange(route, cmd, std::move(line), limit, timing.clock);
  if (!answer) co_return answer.error();
  co_return helper_response(answer.value());
}

asio::awaitable<void> Helper::stop() {
  spare_->clear();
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
