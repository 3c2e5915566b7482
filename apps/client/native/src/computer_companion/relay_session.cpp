// The relay session task: connect, say hello, serve the connection one event at a time, and
// reconnect with a jittered backoff until stopped, superseded or rejected.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <framework/channel.hpp>
#include <framework/time_limit.hpp>
#include <random>

#include "computer_companion/commands.hpp"
#include "computer_companion/companion.hpp"
#include "computer_companion/relay_messages.hpp"
#include "computer_companion/relay_stream.hpp"
#include "computer_companion/session_events.hpp"

namespace corvanta::computer_companion {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
// One WebSocket type for ws and wss, so its operations are compiled once.
using Socket = websocket::stream<RelayStream>;

namespace {

constexpr auto tuple = asio::as_tuple(asio::use_awaitable);
constexpr std::uint16_t rejected_code = 4003;

enum class ServeOutcome { Stopped, Rejected, Dropped };

using Outgoing = framework::BoundedChannel<std::string>;
using Source = SessionEvents::Source;

// The outgoing queue holds 64 texts: 63 in the channel and the one its feeding task has taken out
// and offers or sends.
constexpr std::size_t outgoing_capacity = 64;

std::size_t random_source() {
  static thread_local std::minstd_rand chooser{std::random_device{}()};
  return std::uniform_int_distribution<std::size_t>(0, SessionEvents::source_count - 1)(chooser);
}

asio::awaitable<bool> send_text(Socket& ws, const std::string& text) {
  ws.text(true);
  auto [error, size] = co_await ws.async_write(asio::buffer(text), tuple);
  co_return !error;
}

asio::awaitable<void> read_frames(Socket& ws, SessionEvents& events) {
  beast::flat_buffer buffer;
  for (;;) {
    auto [error, size] = co_await ws.async_read(buffer, tuple);
    SessionEvents::Event event{Source::Frame, {}, {}};
    if (error == websocket::error::closed) {
      event.frame = {RelayFrame::Kind::Closed, {}, static_cast<std::uint16_t>(ws.reason().code)};
    } else if (!error) {
      event.frame.kind = ws.got_text() ? RelayFrame::Kind::Text : RelayFrame::Kind::Binary;
      if (ws.got_text()) event.frame.text = beast::buffers_to_string(buffer.data());
    }
    buffer.consume(buffer.size());
    bool goes_on = co_await events.offer(std::move(event));
    if (!goes_on || error) co_return;
  }
}

asio::awaitable<void> forward_results(Outgoing outgoing, SessionEvents& events) {
  for (;;) {
    std::optional<std::string> text = co_await outgoing.receive();
    if (!text) co_return;
    SessionEvents::Event event{Source::Queue, std::move(*text), {}};
    if (!co_await events.offer(std::move(event))) co_return;
  }
}

// A periodic timer whose first tick, due at once, sends nothing: the first ping goes a period
// after the connection opened, then one every period.
asio::awaitable<void> tick(asio::steady_timer& ticker, std::chrono::steady_clock::duration period,
                           SessionEvents& events) {
  auto due = std::chrono::steady_clock::now() + period;
  for (;;) {
    if (events.closed()) co_return;
    ticker.expires_at(due);
    auto [error] = co_await ticker.async_wait(tuple);
    if (error || events.closed()) co_return;
    SessionEvents::Event event{Source::Tick, {}, {}};
    if (!co_await events.offer(std::move(event))) co_return;
    due += period;
  }
}

// A wake always comes with a new generation: looking at it after the wait has begun also catches
// a wake that landed before.
asio::awaitable<void> watch_stop(asio::awaitable<void> woken, const Inner& inner, std::uint64_t g,
                                 SessionEvents& events) {
  if (events.closed()) co_return;
  if (inner.generation.load() == g) {
    try {
      co_await std::move(woken);
    } catch (const boost::system::system_error&) {
      co_return;  // the connection ended first
    }
  }
  SessionEvents::Event event{Source::Wake, {}, {}};
  co_await events.offer(std::move(event));
}

// One pass: serves one event of the open connection; the outcome when the connection ends with it.
asio::awaitable<std::optional<ServeOutcome>> serve_event(Companion self, Socket& ws, std::uint64_t g, Outgoing outgoing,
                                                         SessionEvents::Event event) {
  Inner& inner = *self.inner;
  bool stopped = inner.generation.load() != g;
  // A frame that comes after a stop is dropped without a word; any other event closes politely.
  if (event.source == Source::Frame && stopped) co_return ServeOutcome::Stopped;
  if (stopped || event.source == Source::Wake) {
    auto reason = websocket::close_reason(websocket::close_code::normal, "closed");
    auto [error] = co_await ws.async_close(reason, tuple);
    co_return ServeOutcome::Stopped;
  }
  switch (event.source) {
    case Source::Wake:  // served above
      break;
    case Source::Tick: {
      std::string ping = ping_message();
      if (!co_await send_text(ws, ping)) co_return ServeOutcome::Dropped;
      break;
    }
    case Source::Queue:
      if (!co_await send_text(ws, event.text)) co_return ServeOutcome::Dropped;
      break;
    case Source::Frame: {
      const RelayFrame& frame = event.frame;
      switch (frame.kind) {
        case RelayFrame::Kind::Text:
          if (auto message = parse_relay_message(frame.text)) {
            if (message->type == RelayMessage::Type::Ready) {
              self.set_state(CompanionState::Connected, std::nullopt);
            } else {
              // On the connection's strand: the command neither waits for another thread to pick it
              // up nor hands its result back across threads.
              auto strand = co_await asio::this_coro::executor;
              spawn_command(self, std::move(message->command), outgoing, strand);
            }
          }
          break;
        case RelayFrame::Kind::Binary:
          break;
        case RelayFrame::Kind::Closed:
          co_return frame.code == rejected_code ? ServeOutcome::Rejected : ServeOutcome::Dropped;
        case RelayFrame::Kind::Ended:
          co_return ServeOutcome::Dropped;
      }
      break;
    }
  }
  co_return std::nullopt;
}

// The server of the connection's events: records the outcome that ends the connection.
asio::awaitable<bool> serve_or_end(Companion self, Socket& ws, std::uint64_t g, Outgoing outgoing,
                                   SessionEvents::Event event, ServeOutcome& outcome) {
  try {
    auto ended = co_await serve_event(std::move(self), ws, g, std::move(outgoing), std::move(event));
    if (!ended) co_return true;
    outcome = *ended;
  } catch (...) {
    outcome = ServeOutcome::Dropped;  // anything unexpected ends this connection like a drop; the loop reconnects
  }
  co_return false;
}

asio::awaitable<ServeOutcome> serve_socket(Companion self, Socket& ws, Connection connection, std::uint64_t g) {
  auto executor = co_await asio::this_coro::executor;
  Inner& inner = *self.inner;
  std::string hello = hello_message(connection);
  if (!co_await send_text(ws, hello)) co_return ServeOutcome::Dropped;

  Outgoing outgoing(outgoing_capacity - 1);
  ServeOutcome outcome = ServeOutcome::Dropped;
  SessionEvents events(&random_source, [self, &ws, g, outgoing, &outcome](SessionEvents::Event event) {
    return serve_or_end(self, ws, g, outgoing, std::move(event), outcome);
  });
  asio::steady_timer ticker(executor);
  asio::cancellation_signal stop_watch;
  auto start = [&](asio::awaitable<void> task, asio::cancellation_slot slot = {}) {
    events.task_started();
    asio::co_spawn(executor, std::move(task),
                   asio::bind_cancellation_slot(slot, [&events](std::exception_ptr) { events.task_ended(); }));
  };
  // Begun before the generation is looked at, so no wake falls between the two.
  start(watch_stop(inner.notify.notified(), inner, g, events), stop_watch.slot());
  start(tick(ticker, inner.relay.timings.ping_period, events));
  start(forward_results(outgoing, events));
  start(read_frames(ws, events));
  co_await events.ended();

  // Results still being made for this connection are dropped by their tasks, never sent later.
  outgoing.close();
  ticker.cancel();
  stop_watch.emit(asio::cancellation_type::terminal);
  beast::error_code ignored;
  ws.next_layer().socket().shutdown(tcp::socket::shutdown_both, ignored);
  ws.next_layer().socket().close(ignored);
  co_await events.tasks_ended();
  co_return outcome;
}

// Opens the WebSocket and serves it; nothing when the attempt failed.
asio::awaitable<std::optional<ServeOutcome>> session(Companion self, RelayUrl url, Connection connection,
                                                     std::uint64_t g) {
  std::optional<RelayStream> stream = co_await open_relay_stream(url, self.inner->relay.timings.connect_limit);
  if (!stream) co_return std::nullopt;
  Socket ws(std::move(*stream));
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
        outcome = co_await session(self, *url, connection, g);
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
    if (co_await framework::with_time_limit(scaled, std::move(woken))) co_return;
  }
}

}  // namespace

void Companion::spawn_socket(Connection connection) const {
  std::uint64_t g = inner->generation.fetch_add(1) + 1;
  inner->notify.notify_waiters();
  // A strand over the io_context's own executor fits inside an any_io_executor, where one over an
  // any_io_executor is allocated anew each time an operation takes the executor with another property.
  if (auto* io = inner->relay.executor.target<asio::io_context::executor_type>()) {
    auto base = asio::prefer(*io, asio::execution::relationship.continuation);
    asio::co_spawn(asio::make_strand(base), socket_loop(std::move(connection), g), asio::detached);
    return;
  }
  asio::any_io_executor base = asio::prefer(inner->relay.executor, asio::execution::relationship.continuation);
  asio::co_spawn(asio::make_strand(base), socket_loop(std::move(connection), g), asio::detached);
}

asio::awaitable<void> Companion::socket_loop(Connection connection, std::uint64_t g) const {
  return socket_loop_task(*this, std::move(connection), g);
}

}  // namespace corvanta::computer_companion
