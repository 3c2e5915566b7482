/*
 * Serves the helper's Unix-domain socket with Boost.Asio coroutines. open validates the path,
 * removes a stale socket file and binds and listens with a private mode; start spawns accept_loop
 * on the io_context and runs it on one thread. Each connection's serve coroutine reads one line,
 * hands the command to the worker pool through handle, and writes one answer line back. stop
 * closes the acceptor, joins the io thread and the workers, and unlinks the file only if this
 * server bound it.
 */
#include "server.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <cstring>
#include <thread>

#include "commands/commands.hpp"
#include "json_read.hpp"
#include "socket_file.hpp"

namespace computer_use {

namespace asio = boost::asio;
using local = asio::local::stream_protocol;

namespace {

// One mebibyte: a request line longer than this ends the read with not_found and gets a refusal.
constexpr std::size_t kRequestLimit = 1 << 20;
constexpr int kWorkers = 4;

}  // namespace

struct Server::State {
  Desktop& desktop;
  std::string path;
  asio::io_context io{1};
  asio::thread_pool workers{kWorkers};
  local::acceptor acceptor{io};
  std::thread thread;
  bool bound = false;

  // GCC 12 destroys temporaries of a co_await expression twice: every operand below is a named
  // local made before the co_await.
  asio::awaitable<void> serve(local::socket socket) {
    std::string line;
    boost::system::error_code error;
    auto token = asio::redirect_error(asio::use_awaitable, error);
    // The limit makes async_read_until stop with not_found instead of growing line without bound.
    auto buffer = asio::dynamic_buffer(line, kRequestLimit);
    std::size_t length = co_await asio::async_read_until(socket, buffer, '\n', token);
    bool too_long = error == asio::error::not_found;
    // Other read errors drop the connection unanswered, while EOF after some data is still
    // answered.
    if (error && error != asio::error::eof && !too_long) co_return;
    if (error == asio::error::eof && line.empty()) co_return;  // connected and left without a request
    // On success length counts through the newline, so the newline and anything read after it are
    // dropped.
    if (!error) line.resize(length - 1);

    // Parsing with exceptions off yields a discarded value for bad JSON, which is not an object
    // and so is refused below; the shared_ptr lets the worker's lambda hold the request.
    auto request = std::make_shared<json>(too_long ? json() : json::parse(line, nullptr, false));
    std::string reply;
    if (too_long || !request->is_object()) {
      json id = nullptr;
      if (auto text = text_member(*request, "id")) id = *text;
      auto refusal = Answer::failure(codes::bad_request, too_long ? "The request line is too long." : "The request is not a JSON object.");
      reply = answer_line(id, refusal) + "\n";
    } else {
      // The command runs on a worker; the answer comes back to this connection's thread.
      auto work = [this, request]() -> asio::awaitable<std::string> {
        json id = nullptr;
        if (auto text = text_member(*request, "id")) id = *text;
        std::string cmd = text_member(*request, "cmd").value_or("");
        co_return answer_line(id, handle(desktop, cmd, *request)) + "\n";
      };
      // Running on the pool with use_awaitable, the worker's result resumes this coroutine back on
      // the io thread.
      auto on_workers = asio::co_spawn(workers, std::move(work), asio::use_awaitable);
      reply = co_await std::move(on_workers);
    }
    auto out = asio::buffer(reply);
    co_await asio::async_write(socket, out, token);
    // Closing the send side marks the end of the answer for the client.
    socket.shutdown(local::socket::shutdown_send, error);
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      boost::system::error_code error;
      auto socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, error));
      // Closing the acceptor ends the loop; other accept errors are skipped so one failed
      // connection does not stop serving.
      if (error == asio::error::operation_aborted || !acceptor.is_open()) co_return;
      if (error) continue;
      // Every connection gets its own detached coroutine on the io thread, so only the pool waits
      // on a slow command.
      asio::co_spawn(io, serve(std::move(socket)), asio::detached);
    }
  }
};

Server::Server(Desktop& desktop, std::string socket_path) : state_(new State{desktop, std::move(socket_path)}) {}

Server::~Server() { stop(); }

bool Server::open(std::string& error) {
  const std::string& path = state_->path;
  // sun_path must also hold the terminating NUL, hence the >= test.
  if (path.empty() || path.size() >= sizeof(sockaddr_un{}.sun_path)) {
    error = "The socket path is empty or too long.";
    return false;
  }
  if (!clear_stale_socket(path, error)) return false;
  boost::system::error_code failure;
  state_->acceptor.open(local(), failure);
  if (!failure) {
    // The socket file is born private: no other user of the machine may drive the helper.
    mode_t previous = ::umask(0177);
    state_->acceptor.bind(local::endpoint(path), failure);
    ::umask(previous);
  }
  // Marked as soon as the file exists, so stop unlinks it even when chmod or listen fails
  // afterwards.
  if (!failure) state_->bound = true;
  if (!failure && ::chmod(path.c_str(), 0600) != 0) failure.assign(errno, boost::system::system_category());
  if (!failure) state_->acceptor.listen(asio::socket_base::max_listen_connections, failure);
  if (failure) {
    error = "Cannot serve " + path + ": " + failure.message();
    return false;
  }
  return true;
}

void Server::start() {
  asio::co_spawn(state_->io, state_->accept_loop(), asio::detached);
  state_->thread = std::thread([this] { state_->io.run(); });
}

void Server::stop() {
  if (!state_) return;
  asio::post(state_->io, [this] {
    boost::system::error_code ignored;
    state_->acceptor.close(ignored);
  });
  state_->io.stop();
  if (state_->thread.joinable()) state_->thread.join();
  state_->workers.stop();
  state_->workers.join();
  // Only a file this server bound is removed, so a failed open never deletes a live helper's
  // socket.
  if (state_->bound) ::unlink(state_->path.c_str());
  state_->bound = false;
}

}  // namespace computer_use
