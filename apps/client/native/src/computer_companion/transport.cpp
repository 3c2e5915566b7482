#include "computer_companion/transport.hpp"

#include <glib.h>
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
#include <framework/time_limit.hpp>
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

// A cancelled step must end the exchange as cancelled, not as a failure of its own: a value
// would win over the time limit that cancelled it.
void throw_if_aborted(const error_code& ec) {
  if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
}

asio::awaitable<HelperResult<std::string>> exchange(std::filesystem::path socket_path, HelperConnector connect,
                                                    std::string line) {
  auto executor = co_await asio::this_coro::executor;
  local_socket socket(executor);
  error_code ec;
  if (connect) {
    ec = co_await connect(socket);
  } else {
    asio::local::stream_protocol::endpoint endpoint;
    try {
      endpoint = asio::local::stream_protocol::endpoint(socket_path.string());
    } catch (const boost::system::system_error& failure) {
      co_return HelperError::unavailable("helper socket: " + failure.code().message());
    }
    co_await socket.async_connect(endpoint, asio::redirect_error(asio::use_awaitable, ec));
  }
  throw_if_aborted(ec);
  if (ec) co_return HelperError::unavailable("helper socket: " + ec.message());

  std::size_t written = co_await asio::async_write(socket, asio::buffer(line), asio::redirect_error(asio::use_awaitable, ec));
  throw_if_aborted(ec);
  if (!ec && written == 0) ec = asio::error::broken_pipe;
  if (ec) co_return HelperError::unavailable("helper write: " + ec.message());

  std::string answer;
  std::size_t length = co_await asio::async_read_until(socket, asio::dynamic_buffer(answer), '\n',
                                                       asio::redirect_error(asio::use_awaitable, ec));
  throw_if_aborted(ec);
  if (ec == asio::error::eof) {
    length = answer.size();
  } else if (ec) {
    co_return HelperError::unavailable("helper read: " + ec.message());
  }
  answer.resize(length);
  if (!g_utf8_validate(answer.data(), static_cast<gssize>(answer.size()), nullptr)) {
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

asio::awaitable<HelperResult<json>> Helper::raw(std::string cmd, json args, std::chrono::steady_clock::duration limit) {
  std::string line = request_object(next_request_id(), cmd, args).dump(-1, ' ', false, json::error_handler_t::replace);
  line.push_back('\n');
  std::optional<HelperResult<std::string>> answer;
  auto exchanged = exchange(socket_path_, options_.connect, std::move(line));
  if (representable(limit)) {
    answer = co_await framework::with_time_limit(limit, std::move(exchanged));
  } else {
    answer = co_await std::move(exchanged);
  }
  if (!answer) co_return HelperError::unavailable("helper command '" + cmd + "' timed out");
  if (!*answer) co_return answer->error();
  co_return helper_response(answer->value());
}

asio::awaitable<HelperResult<json>> Helper::ensure() {
  const HelperTimings timings = options_.timings;
  if (auto probe = co_await raw("diagnostics", json::object(), timings.probe)) co_return probe;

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
    if (auto probe = co_await raw("diagnostics", json::object(), timings.probe)) co_return probe;
    asio::steady_timer pause(executor, timings.retry);
    co_await pause.async_wait(asio::use_awaitable);
  }
  co_return HelperError::unavailable("The computer-use helper did not start.");
}

asio::awaitable<HelperResult<json>> Helper::request(std::string cmd, json args, std::chrono::steady_clock::duration limit) {
  auto ready = co_await ensure();
  if (!ready) co_return ready.error();
  co_return co_await raw(std::move(cmd), std::move(args), limit);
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
