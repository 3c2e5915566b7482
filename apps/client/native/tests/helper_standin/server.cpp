/*
 * Serves a Unix-domain socket on a single-threaded io_context. An accept loop spawns a detached
 * coroutine per connection, and each one reads one request line and writes at most one reply. All
 * coroutines share one Desktop by reference, with no locking, because only this thread runs them.
 * Each request reloads the controls, logs the raw line, then either answers through the desktop or
 * misbehaves as the matching rule says. A termination signal closes the acceptor, unlinks the
 * socket and stops the loop, so serve returns 0.
 */
#include "server.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>

#include "controls.hpp"
#include "desktop.hpp"
#include "json_read.hpp"
#include "../../helper/src/socket_file.hpp"

namespace standin {

namespace asio = boost::asio;
using local = asio::local::stream_protocol;
using nlohmann::json;

namespace {

// A line that fills this 1 MiB cap without a newline makes read_until fail with not_found, which
// is answered as bad_request.
constexpr std::size_t kRequestLimit = 1 << 20;

// Opens the log for each line, so a log path changed through the controls applies at once. An
// empty path or a failed open skips logging, and mode 0600 keeps a newly created log private.
void append_to_log(const std::string& path, const std::string& line) {
  if (path.empty()) return;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string entry = line + "\n";
  ssize_t written = ::write(fd, entry.data(), entry.size());
  (void)written;
  ::close(fd);
}

// Errors are ignored. Shutting down the sending side gives the client end of stream, which is the
// only end marker a reply without a trailing newline has.
asio::awaitable<void> write_all(local::socket& socket, const std::string& bytes) {
  boost::system::error_code ignored;
  auto buffer = asio::buffer(bytes);
  auto token = asio::redirect_error(asio::use_awaitable, ignored);
  co_await asio::async_write(socket, buffer, token);
  socket.shutdown(local::socket::shutdown_send, ignored);
}

asio::awaitable<void> serve_connection(local::socket socket, Desktop& desktop) {
  std::string line;
  boost::system::error_code error;
  auto buffer = asio::dynamic_buffer(line, kRequestLimit);
  auto token = asio::redirect_error(asio::use_awaitable, error);
  // length counts the newline, and read_until may have buffered bytes past it; the resize below
  // drops both.
  std::size_t length = co_await asio::async_read_until(socket, buffer, '\n', token);
  bool too_long = error == asio::error::not_found;
  // End of stream after some bytes is not an error here: what arrived is served as the request.
  if (error && error != asio::error::eof && !too_long) co_return;
  if (error == asio::error::eof && line.empty()) co_return;  // connected and left without a request
  if (!error) line.resize(length - 1);
  if (!line.empty() && line.back() == '\r') line.pop_back();

  auto controls = load_controls();
  append_to_log(controls.log_path, line);
  // Parsing without exceptions gives a discarded value for invalid text, which is_object rejects
  // below. An id that is not text is echoed as null.
  auto request = json::parse(line, nullptr, false);
  json id = nullptr;
  std::string cmd;
  if (auto text = text_member(request, "id")) id = *text;
  if (auto text = text_member(request, "cmd")) cmd = *text;

  // Every answer is built into `reply` first: temporaries inside a co_await expression are not
  // safe with GCC 12.
  std::string reply;
  if (too_long || !request.is_object()) {
    auto refusal = Answer::failure("bad_request",
                                   too_long ? "The request line is too long." : "The request is not a JSON object.");
    reply = answer_line(id, refusal) + "\n";
    co_await write_all(socket, reply);
    co_return;
  }

  auto rule = controls.rule_for(cmd);
  if (rule.delay_ms > 0) {
    asio::steady_timer timer(socket.get_executor(), std::chrono::milliseconds(rule.delay_ms));
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, error));
  }
  switch (rule.mode) {
    case Mode::Exit:
      // Ends the process with status 3 without unwinding, answering or removing the socket file;
      // the client sees the connection close with no bytes.
      std::_Exit(3);
    case Mode::Close:
      co_return;
    case Mode::Silent: {
      // Holds the connection open without answering until the client gives up.
      std::array<char, 256> sink;
      // Reads and discards until a read fails. error still holds the result of the earlier read or
      // timer wait, so the loop runs only when both succeeded.
      auto sink_buffer = asio::buffer(sink);
      while (!error) co_await socket.async_read_some(sink_buffer, asio::redirect_error(asio::use_awaitable, error));
      co_return;
    }
    case Mode::Malformed:
      reply = rule.malformed_text + "\n";
      break;
    case Mode::Error: {
      auto failure = Answer::failure(rule.error_code, rule.error_message);
      reply = answer_line(id, failure) + "\n";
      break;
    }
    case Mode::NoNewline:
      reply = answer_line(id, desktop.handle(cmd, request, controls));
      break;
    case Mode::TwoLines: {
      auto second = Answer::failure("second_line", "Only the first line counts.");
      reply = answer_line(id, desktop.handle(cmd, request, controls)) + "\n" + answer_line(id, second) + "\n";
      break;
    }
    case Mode::Normal:
    case Mode::Slow:
      reply = answer_line(id, desktop.handle(cmd, request, controls)) + "\n";
      break;
  }
  co_await write_all(socket, reply);
}

// Closing the acceptor on a signal aborts the pending accept and ends this loop; any other accept
// error is skipped so serving goes on.
asio::awaitable<void> accept_loop(local::acceptor& acceptor, Desktop& desktop) {
  for (;;) {
    boost::system::error_code error;
    auto socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, error));
    if (error == asio::error::operation_aborted) co_return;
    if (error) continue;
    asio::co_spawn(acceptor.get_executor(), serve_connection(std::move(socket), desktop), asio::detached);
  }
}

}  // namespace

int serve(const std::string& socket_path) {
  if (socket_path.empty() || socket_path.size() >= sizeof(sockaddr_un{}.sun_path)) {
    std::cerr << "ternix-computer-use-bridge: socket path is empty or too long\n";
    return 1;
  }
  // A refusal, such as a regular file at the path, exits with 1 before anything is bound.
  if (std::string refusal; !computer_use::clear_stale_socket(socket_path, refusal)) {
    std::cerr << "ternix-computer-use-bridge: " << refusal << "\n";
    return 1;
  }

  asio::io_context io(1);
  Desktop desktop;
  local::acceptor acceptor(io);
  boost::system::error_code error;
  acceptor.open(local(), error);
  if (!error) {
    // The socket file is born private: no other user of the machine may drive the helper.
    mode_t previous = ::umask(0177);
    acceptor.bind(local::endpoint(socket_path), error);
    ::umask(previous);
  }
  // chmod then sets exactly 0600, and its failure is reported like a failed bind.
  if (!error && ::chmod(socket_path.c_str(), 0600) != 0) error.assign(errno, boost::system::system_category());
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    std::cerr << "ternix-computer-use-bridge: cannot serve " << socket_path << ": " << error.message() << "\n";
    return 1;
  }

  asio::signal_set signals(io, SIGTERM, SIGINT, SIGHUP);
  // Unlinking the socket leaves no stale file for the next start; connections still in progress
  // are dropped when io stops.
  signals.async_wait([&](const boost::system::error_code&, int) {
    acceptor.close();
    ::unlink(socket_path.c_str());
    io.stop();
  });
  asio::co_spawn(io, accept_loop(acceptor, desktop), asio::detached);
  io.run();
  return 0;
}

}  // namespace standin
