/*
 * Runs a loopback HTTP and WebSocket server, plain or TLS, on an io_context and thread of its own;
 * tests script and watch it from their own thread. Each accepted connection gets a coroutine that
 * reads one HTTP request. An upgrade becomes a Peer whose received frames are queued for the test;
 * any other request is recorded and answered by the current script. Requests, peers and counters
 * sit behind Impl's mutex, whose condition variable wakes the tests' waits. Frames a test sends
 * are posted to the server's thread and written there one at a time.
 */
#include "support/test_relay.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "computer_companion/relay_stream.hpp"

namespace relay_test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
// Plain and TLS connections are served as one stream type, so the server's HTTP and WebSocket
// operations are compiled once.
using Stream = corvanta::computer_companion::RelayStream;
// Errors come back as tuple values instead of exceptions, so each await checks its own result and
// a failed connection never throws out of a detached coroutine.
constexpr auto tuple = asio::as_tuple(asio::use_awaitable);

std::optional<ClientFrame> Peer::next_frame(std::chrono::milliseconds deadline) {
  std::unique_lock lock(mutex_);
  // Returns nothing when no frame has arrived by the deadline. Frames come out in arrival order.
  if (!changed_.wait_for(lock, deadline, [&] { return !frames_.empty(); })) return std::nullopt;
  ClientFrame frame = std::move(frames_.front());
  frames_.pop_front();
  return frame;
}

// Pong frames are skipped, and the wait after each one gets only the time that is left. For
// example, with 500ms and a pong at 200ms, the next wait is about 300ms. Any other non-text frame
// ends the call with nothing.
std::optional<std::string> Peer::next_text(std::chrono::milliseconds deadline) {
  auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    auto frame = next_frame(std::max(left, std::chrono::milliseconds(0)));
    if (!frame) return std::nullopt;
    if (frame->kind == ClientFrame::Kind::Text) return frame->text;
    if (frame->kind != ClientFrame::Kind::Pong) return std::nullopt;
  }
}

// Notifying after the lock is released lets the woken test thread take the mutex at once.
void Peer::record(ClientFrame frame) {
  {
    std::lock_guard lock(mutex_);
    frames_.push_back(std::move(frame));
  }
  changed_.notify_all();
}

struct TestServer::Impl {
  asio::io_context io;
  asio::ssl::context tls_context{asio::ssl::context::tls_server};
  tcp::acceptor acceptor{io};
  std::thread thread;

  mutable std::mutex mutex;
  std::condition_variable changed;
  // The default script answers every plain request with 404 and an empty JSON object until on_http
  // replaces it.
  std::function<HttpAnswer(const HttpRequest&)> script = [](const HttpRequest&) { return HttpAnswer::json(404, "{}"); };
  std::vector<HttpRequest> requests;
  std::deque<std::shared_ptr<Peer>> peers;
  std::vector<std::string> targets;
  int upgrades = 0;
  int connections = 0;
  // Counts connections that closed before sending a single byte, or whose TLS handshake failed.
  int unused_connections = 0;

  void count_unused() {
    {
      std::lock_guard lock(mutex);
      ++unused_connections;
    }
    changed.notify_all();
  }

  asio::awaitable<void> serve(Stream stream);
  asio::awaitable<void> serve_tls(beast::ssl_stream<beast::tcp_stream> stream);
  asio::awaitable<void> accept_loop(bool tls);
};

namespace {

// Test threads call the send methods, but only the server's thread touches the stream. Each call
// is posted there as a queued frame, and the shared_from_this capture keeps the peer alive until
// the frame is written.
class PeerOf final : public Peer, public std::enable_shared_from_this<PeerOf> {
 public:
  explicit PeerOf(Stream socket) : ws_(std::move(socket)) {}
  websocket::stream<Stream>& ws() { return ws_; }

  void send_text(std::string text) override { push({Out::Text, std::move(text), 0}); }
  void send_binary(std::string bytes) override { push({Out::Binary, std::move(bytes), 0}); }
  void send_ping(std::string payload) override { push({Out::Ping, std::move(payload), 0}); }
  void send_close(int code) override { push({Out::Close, "", code}); }
  void drop() override { push({Out::Drop, "", 0}); }

  // Once the read loop has ended, later sends are ignored instead of being written to a finished
  // stream.
  void detach() {
    std::lock_guard lock(mutex_);
    gone_ = true;
  }

 private:
  struct Out {
    enum Kind { Text, Binary, Ping, Close, Drop } kind;
    std::string data;
    int code;
  };

  void push(Out out) {
    std::lock_guard lock(mutex_);
    // gone_ is checked under the lock so that no frame is posted after detach.
    if (gone_) return;
    asio::post(ws_.get_executor(), [self = this->shared_from_this(), out = std::move(out)]() mutable {
      self->queue_.push_back(std::move(out));
      self->pump();
    });
  }

  // Runs on the server's thread only; writes one frame at a time.
  void pump() {
    {
      std::lock_guard lock(mutex_);
      // gone_ is checked again because detach may come between the post and this call.
      if (gone_) return;
    }
    // Only one write may be outstanding on a Beast stream. The completion handler pops the frame,
    // clears writing_ and calls pump again for the next one, whatever the error.
    if (writing_ || queue_.empty()) return;
    writing_ = true;
    auto done = [self = this->shared_from_this()](beast::error_code, std::size_t = 0) {
      self->queue_.pop_front();
      self->writing_ = false;
      self->pump();
    };
    Out& out = queue_.front();
    switch (out.kind) {
      case Out::Text:
        ws_.text(true);
        ws_.async_write(asio::buffer(out.data), done);
        break;
      case Out::Binary:
        ws_.binary(true);
        ws_.async_write(asio::buffer(out.data), done);
        break;
      case Out::Ping:
        ws_.async_ping(websocket::ping_data(out.data.c_str()), [done](beast::error_code ec) { done(ec); });
        break;
      case Out::Close:
        // Code 0 sends a close frame with no status code.
        ws_.async_close(out.code ? websocket::close_reason(static_cast<std::uint16_t>(out.code)) : websocket::close_reason(),
                        [done](beast::error_code ec) { done(ec); });
        break;
      case Out::Drop:
        // This closes the TCP socket without a close handshake, so the client sees the connection
        // drop and the read loop in serve ends with an error.
        ws_.next_layer().socket().close();
        done({});
        break;
    }
  }

  websocket::stream<Stream> ws_;
  std::mutex mutex_;
  bool gone_ = false;
  std::deque<Out> queue_;
  bool writing_ = false;
};

}  // namespace

asio::awaitable<void> TestServer::Impl::serve(Stream stream) {
  beast::flat_buffer buffer;
  for (bool first = true;; first = false) {
    http::request<http::string_body> request;
    auto [read_error, read] = co_await http::async_read(stream, buffer, request, tuple);
    if (read_error) {
      // A read that fails before any byte has arrived counts as an unused connection.
      if (first && read == 0 && buffer.size() == 0) count_unused();
      co_return;
    }

    if (websocket::is_upgrade(request)) {
      {
        std::lock_guard lock(mutex);
        // The target is recorded before the handshake, so it is kept even when async_accept then
        // fails.
        targets.emplace_back(request.target());
      }
      auto peer = std::make_shared<PeerOf>(std::move(stream));
      auto& ws = peer->ws();
      std::weak_ptr<PeerOf> weak = peer;
      // The callback lives in the stream that the peer owns, so it holds only a weak pointer; a
      // strong one would keep the peer alive through itself. Only pongs are recorded.
      ws.control_callback([weak](websocket::frame_type kind, beast::string_view payload) {
        auto peer = weak.lock();
        if (peer && kind == websocket::frame_type::pong) peer->record({ClientFrame::Kind::Pong, std::string(payload), 0});
      });
      auto [accept_error] = co_await ws.async_accept(request, tuple);
      if (accept_error) co_return;
      {
        std::lock_guard lock(mutex);
        ++upgrades;
        // The peer is queued for next_peer only after a successful handshake.
        peers.push_back(peer);
      }
      changed.notify_all();
      beast::flat_buffer frames;
      for (;;) {
        auto [error, size] = co_await ws.async_read(frames, tuple);
        // A clean close records the client's code and reason before the loop ends.
        if (error == websocket::error::closed) {
          peer->record({ClientFrame::Kind::Close, std::string(ws.reason().reason.data(), ws.reason().reason.size()), int(ws.reason().code)});
        }
        if (error) break;
        // Binary messages are read and dropped. Only text is queued for the test.
        if (ws.got_text()) peer->record({ClientFrame::Kind::Text, beast::buffers_to_string(frames.data()), 0});
        frames.consume(frames.size());
      }
      peer->detach();
      // End is always the last frame recorded for a peer, after detach has stopped further sends.
      peer->record({ClientFrame::Kind::End, "", 0});
      co_return;
    }

    HttpRequest seen{std::string(request.method_string()), std::string(request.target()),
                     std::string(request[http::field::content_type]), request.body()};
    std::function<HttpAnswer(const HttpRequest&)> answer_of;
    {
      std::lock_guard lock(mutex);
      requests.push_back(seen);
      // The script is copied under the lock and called outside it. A script may therefore block,
      // or use the server's accessors, without deadlocking.
      answer_of = script;
    }
    changed.notify_all();
    HttpAnswer answer = answer_of(seen);
    if (answer.silent) {
      // A silent answer keeps the connection open and unanswered for an hour, or until the
      // destructor stops the loop.
      asio::steady_timer hold(co_await asio::this_coro::executor, std::chrono::hours(1));
      co_await hold.async_wait(tuple);
      co_return;
    }
    http::response<http::string_body> response{static_cast<http::status>(answer.status), request.version()};
    response.set(http::field::content_type, answer.content_type);
    response.body() = answer.body;
    // Each connection answers exactly one request and then ends, so the client must reconnect for
    // the next one.
    response.keep_alive(false);
    response.prepare_payload();
    co_await http::async_write(stream, response, tuple);
    co_return;
  }
}

asio::awaitable<void> TestServer::Impl::serve_tls(beast::ssl_stream<beast::tcp_stream> stream) {
  // A failed handshake counts as an unused connection and never reaches serve.
  auto [handshake_error] = co_await stream.async_handshake(asio::ssl::stream_base::server, tuple);
  if (handshake_error) {
    count_unused();
    co_return;
  }
  co_await serve(Stream(std::move(stream)));
}

asio::awaitable<void> TestServer::Impl::accept_loop(bool tls) {
  for (;;) {
    auto [error, socket] = co_await acceptor.async_accept(tuple);
    // An accept error, for example when the loop stops, ends accepting for good.
    if (error) co_return;
    {
      std::lock_guard lock(mutex);
      ++connections;
    }
    if (tls) {
      // Each connection runs in its own coroutine, so a held connection does not block later
      // accepts.
      asio::co_spawn(io, serve_tls(beast::ssl_stream<beast::tcp_stream>(beast::tcp_stream(std::move(socket)), tls_context)),
                     asio::detached);
    } else {
      asio::co_spawn(io, serve(Stream(beast::tcp_stream(std::move(socket)))), asio::detached);
    }
  }
}

namespace {

ServerCertificate development_certificate() {
  const char* root = std::getenv("CORVANTA_REPO_ROOT");
  // The development server certificate and key are read from dev/certs under CORVANTA_REPO_ROOT,
  // or under the working directory when that is unset.
  std::string certs = std::string(root ? root : ".") + "/dev/certs/";
  return {certs + "server.pem", certs + "server.key"};
}

}  // namespace

TestServer::TestServer(Tls tls) : TestServer(tls == Tls::On ? development_certificate() : ServerCertificate{}) {}

TestServer::TestServer(ServerCertificate certificate)
    : impl_(std::make_unique<Impl>()), tls_(certificate.chain_file.empty() ? Tls::Off : Tls::On) {
  const Tls tls = tls_;
  if (tls == Tls::On) {
    impl_->tls_context.use_certificate_chain_file(certificate.chain_file);
    impl_->tls_context.use_private_key_file(certificate.key_file, asio::ssl::context::pem);
  }
  // Port 0 lets the system pick a free loopback port, which is read back after bind.
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  port_ = impl_->acceptor.local_endpoint().port();
  asio::co_spawn(impl_->io, impl_->accept_loop(tls == Tls::On), asio::detached);
  // The accept loop is spawned before the thread starts, so io.run has work and does not return at
  // once.
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

TestServer::~TestServer() {
  // Stopping the loop ends the accept loop and any held connections without waiting for them.
  impl_->io.stop();
  impl_->thread.join();
}

std::string TestServer::origin() const {
  return std::string(tls_ == Tls::On ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::string TestServer::websocket_origin() const {
  return std::string(tls_ == Tls::On ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port_);
}

void TestServer::on_http(std::function<HttpAnswer(const HttpRequest&)> script) {
  std::lock_guard lock(impl_->mutex);
  impl_->script = std::move(script);
}

std::vector<HttpRequest> TestServer::http_requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

// True as soon as at least `count` requests have been recorded; false at the deadline.
bool TestServer::wait_http_requests(std::size_t count, std::chrono::milliseconds deadline) {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, deadline, [&] { return impl_->requests.size() >= count; });
}

std::shared_ptr<Peer> TestServer::next_peer(std::chrono::milliseconds deadline) {
  std::unique_lock lock(impl_->mutex);
  // Peers come out in the order their handshakes finished. The result is null at the deadline.
  if (!impl_->changed.wait_for(lock, deadline, [&] { return !impl_->peers.empty(); })) return nullptr;
  auto peer = impl_->peers.front();
  impl_->peers.pop_front();
  return peer;
}

int TestServer::upgrades() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->upgrades;
}

int TestServer::connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connections;
}

std::vector<std::string> TestServer::upgrade_targets() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->targets;
}

bool TestServer::wait_unused_connections(int count, std::chrono::milliseconds deadline) {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, deadline, [&] { return impl_->unused_connections >= count; });
}

std::uint16_t closed_port() {
  asio::io_context io;
  // The acceptor is closed when this function returns, so no server listens on the returned port.
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

}  // namespace relay_test
