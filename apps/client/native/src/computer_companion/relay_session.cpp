// The relay session task: connect, say hello, serve the connection one event at a time, and
// reconnect with a jittered backoff until stopped, superseded or rejected.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <framework/channel.hpp>
#include <framework/trust.hpp>
#include <random>

#include "computer_companion/commands.hpp"
#include "computer_companion/companion.hpp"
#include "computer_companion/relay_messages.hpp"

namespace corvanta::computer_companion {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr auto tuple = asio::as_tuple(asio::use_awaitable);
constexpr std::uint16_t rejected_code = 4003;

enum class ServeOutcome { Stopped, Rejected, Dropped };

// One message or ending read from the relay, handed from the reading task to the serving one.
struct Frame {
  enum class Kind { Text, Binary, Closed, Ended } kind;
  std::string text;
  std::uint16_t code = 0;
};

using Outgoing = framework::BoundedChannel<std::string>;
using Frames = framework::BoundedChannel<Frame>;

template <class Ws>
asio::awaitable<void> read_frames(Ws& ws, Frames frames) {
  beast::flat_buffer buffer;
  for (;;) {
    auto [error, size] = co_await ws.async_read(buffer, tuple);
    Frame frame{Frame::Kind::Ended, {}, 0};
    if (error == websocket::error::closed) {
      frame = {Frame::Kind::Closed, {}, static_cast<std::uint16_t>(ws.reason().code)};
    } else if (!error) {
      frame.kind = ws.got_text() ? Frame::Kind::Text : Frame::Kind::Binary;
      if (ws.got_text()) frame.text = beast::buffers_to_string(buffer.data());
    }
    buffer.consume(buffer.size());
    bool handed = co_await frames.send(std::move(frame));
    if (!handed || error) co_return;
  }
}

template <class Ws>
asio::awaitable<bool> send_text(Ws& ws, const std::string& text) {
  ws.text(true);
  auto [error, size] = co_await ws.async_write(asio::buffer(text), tuple);
  co_return !error;
}

enum class Source { Wake, Tick, Queue, Frame };

// Serves one open connection. Every pass serves exactly one ready source; values that became ready
// in a pass that served another are kept for the next, so no queued result or frame is lost.
template <class Ws>
asio::awaitable<ServeOutcome> serve_passes(Companion self, Ws& ws, std::uint64_t g, Outgoing outgoing, Frames frames) {
  Inner& inner = *self.inner;
  auto executor = co_await asio::this_coro::executor;
  static thread_local std::minstd_rand chooser{std::random_device{}()};

  asio::steady_timer ticker(executor);
  ticker.expires_after(std::chrono::steady_clock::duration::zero());
  co_await ticker.async_wait(tuple);
  ticker.expires_after(inner.relay.timings.ping_period);

  bool tick_ready = false;
  std::optional<std::string> queued;
  std::optional<Frame> frame;
  for (;;) {
    auto woken = inner.notify.notified();
    // A wake always comes with a new generation, so a wake that landed while another source was
    // served is not missed.
    bool stopped = inner.generation.load() != g;
    if (!stopped && !tick_ready && !queued && !frame) {
      auto [order, wake_error, tick_error, queue_error, queue_value, frame_error, frame_value] =
          co_await asio::experimental::make_parallel_group(
              asio::co_spawn(executor, std::move(woken), asio::deferred), ticker.async_wait(asio::deferred),
              asio::co_spawn(executor, outgoing.receive(), asio::deferred),
              asio::co_spawn(executor, frames.receive(), asio::deferred))
              .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
      stopped = !wake_error;
      tick_ready = !tick_error;
      if (!queue_error && queue_value) queued = std::move(queue_value);
      if (!frame_error && frame_value) frame = std::move(frame_value);
    }

    std::vector<Source> ready;
    if (stopped) ready.push_back(Source::Wake);
    if (tick_ready) ready.push_back(Source::Tick);
    if (queued) ready.push_back(Source::Queue);
    if (frame) ready.push_back(Source::Frame);
    if (ready.empty()) continue;
    Source source = ready[std::uniform_int_distribution<std::size_t>(0, ready.size() - 1)(chooser)];

    switch (source) {
      case Source::Wake: {
        auto [error] = co_await ws.async_close(websocket::close_reason(websocket::close_code::normal, "closed"), tuple);
        co_return ServeOutcome::Stopped;
      }
      case Source::Tick:
        tick_ready = false;
        ticker.expires_after(inner.relay.timings.ping_period);
        if (!co_await send_text(ws, ping_message())) co_return ServeOutcome::Dropped;
        break;
      case Source::Queue: {
        std::string text = std::move(*queued);
        queued.reset();
        if (!co_await send_text(ws, text)) co_return ServeOutcome::Dropped;
        break;
      }
      case Source::Frame: {
        Frame current = std::move(*frame);
        frame.reset();
        if (inner.generation.load() != g) co_return ServeOutcome::Stopped;
        switch (current.kind) {
          case Frame::Kind::Text:
            if (auto message = parse_relay_message(current.text)) {
              if (message->type == RelayMessage::Type::Ready) {
                self.set_state(CompanionState::Connected, std::nullopt);
              } else {
                asio::co_spawn(inner.relay.executor, command_task(self, std::move(message->command), outgoing),
                               asio::detached);
              }
            }
            break;
          case Frame::Kind::Binary:
            break;
          case Frame::Kind::Closed:
            co_return current.code == rejected_code ? ServeOutcome::Rejected : ServeOutcome::Dropped;
          case Frame::Kind::Ended:
            co_return ServeOutcome::Dropped;
        }
        break;
      }
    }
  }
}

template <class Ws>
asio::awaitable<ServeOutcome> serve_socket(Companion self, Ws& ws, Connection connection, std::uint64_t g) {
  auto executor = co_await asio::this_coro::executor;
  Outgoing outgoing(64);
  Frames frames(1);

  if (!co_await send_text(ws, hello_message(connection))) co_return ServeOutcome::Dropped;

  auto reader = framework::oneshot<bool>();
  asio::co_spawn(executor, read_frames(ws, frames),
                 [done = std::make_shared<framework::OneshotSender<bool>>(std::move(reader.sender))](
                     std::exception_ptr) { done->send(true); });

  ServeOutcome outcome = ServeOutcome::Dropped;
  try {
    outcome = co_await serve_passes(self, ws, g, outgoing, frames);
  } catch (...) {
    // Anything unexpected ends this connection like a drop; the loop reconnects.
  }
  // Results still being made for this connection are dropped by their tasks, never sent later.
  outgoing.close();
  frames.close();
  beast::error_code ignored;
  beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
  beast::get_lowest_layer(ws).socket().close(ignored);
  co_await reader.receiver.receive();
  co_return outcome;
}

asio::awaitable<bool> connect_tcp(beast::tcp_stream& stream, const RelayUrl& url) {
  auto executor = co_await asio::this_coro::executor;
  tcp::resolver resolver(executor);
  auto [resolve_error, endpoints] = co_await resolver.async_resolve(url.host, url.port, tuple);
  if (resolve_error) co_return false;
  auto [connect_error, endpoint] = co_await stream.async_connect(endpoints, tuple);
  co_return !connect_error;
}

// Opens the WebSocket and serves it; nothing when the attempt failed.
asio::awaitable<std::optional<ServeOutcome>> plain_session(Companion self, RelayUrl url, Connection connection,
                                                           std::uint64_t g) {
  auto executor = co_await asio::this_coro::executor;
  websocket::stream<beast::tcp_stream> ws(executor);
  beast::get_lowest_layer(ws).expires_after(self.inner->relay.timings.connect_limit);
  if (!co_await connect_tcp(beast::get_lowest_layer(ws), url)) co_return std::nullopt;
  beast::get_lowest_layer(ws).expires_never();
  ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
  auto [handshake_error] = co_await ws.async_handshake(url.authority, url.target, tuple);
  if (handshake_error) co_return std::nullopt;
  co_return co_await serve_socket(self, ws, std::move(connection), g);
}

asio::awaitable<std::optional<ServeOutcome>> secure_session(Companion self, RelayUrl url, Connection connection,
                                                            std::uint64_t g) {
  auto executor = co_await asio::this_coro::executor;
  asio::ssl::context tls(asio::ssl::context::tls_client);
  beast::error_code tls_error;
  std::string_view roots = framework::trusted_roots_pem();
  tls.add_certificate_authority(asio::buffer(roots.data(), roots.size()), tls_error);
  if (tls_error) co_return std::nullopt;
  tls.set_verify_mode(asio::ssl::verify_peer);

  websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws(executor, tls);
  beast::get_lowest_layer(ws).expires_after(self.inner->relay.timings.connect_limit);
  if (!co_await connect_tcp(beast::get_lowest_layer(ws), url)) co_return std::nullopt;
  if (!SSL_set_tlsext_host_name(ws.next_layer().native_handle(), url.host.c_str())) co_return std::nullopt;
  ws.next_layer().set_verify_callback(asio::ssl::host_name_verification(url.host));
  auto [tls_handshake_error] = co_await ws.next_layer().async_handshake(asio::ssl::stream_base::client, tuple);
  if (tls_handshake_error) co_return std::nullopt;
  beast::get_lowest_layer(ws).expires_never();
  ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
  auto [handshake_error] = co_await ws.async_handshake(url.authority, url.target, tuple);
  if (handshake_error) co_return std::nullopt;
  co_return co_await serve_socket(self, ws, std::move(connection), g);
}

asio::awaitable<void> socket_loop_task(Companion self, Connection connection, std::uint64_t g) {
  Inner& inner = *self.inner;
  std::uint32_t attempts = 0;
  for (;;) {
    if (inner.generation.load() != g) co_return;
    self.set_state(CompanionState::Connecting, std::nullopt);
    std::optional<ServeOutcome> outcome;
    if (auto url = parse_relay_url(connection.websocket_url)) {
      try {
        outcome = url->secure ? co_await secure_session(self, *url, connection, g)
                              : co_await plain_session(self, *url, connection, g);
      } catch (...) {
        // A failure of the attempt itself; its cause is not kept.
      }
    }
    if (!outcome) {
      self.set_state(CompanionState::Error, "Cannot reach the Corvanta relay.");
    } else {
      attempts = 0;
      if (*outcome == ServeOutcome::Stopped) co_return;
      if (*outcome == ServeOutcome::Rejected) {
        self.remove_stored_connection();
        self.set_state(CompanionState::Error,
                       "Authorization was rejected, revoked, or has the wrong version. Connect again.");
        co_return;
      }
      self.set_state(CompanionState::Disconnected, std::nullopt);
    }

    auto woken = inner.notify.notified();
    if (inner.generation.load() != g) co_return;
    auto wait = backoff_wait(attempts, backoff_random());
    if (attempts != UINT32_MAX) ++attempts;
    if (inner.relay.on_backoff) inner.relay.on_backoff(wait);
    auto scaled = std::chrono::duration_cast<std::chrono::steady_clock::duration>(wait * inner.relay.timings.backoff_scale);
    auto executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor, scaled);
    auto [order, wake_error, timer_error] =
        co_await asio::experimental::make_parallel_group(asio::co_spawn(executor, std::move(woken), asio::deferred),
                                                         timer.async_wait(asio::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    if (!wake_error) co_return;
  }
}

}  // namespace

void Companion::spawn_socket(Connection connection) const {
  std::uint64_t g = inner->generation.fetch_add(1) + 1;
  inner->notify.notify_waiters();
  asio::co_spawn(asio::make_strand(inner->relay.executor), socket_loop(std::move(connection), g), asio::detached);
}

asio::awaitable<void> Companion::socket_loop(Connection connection, std::uint64_t g) const {
  return socket_loop_task(*this, std::move(connection), g);
}

}  // namespace corvanta::computer_companion
