/*
 * Checks RelayStream, which is built from either a plain or a TLS Beast TCP stream, by running a
 * real loopback exchange on one io_context. A server coroutine reads a fixed byte count and echoes
 * it back, while a client coroutine on a strand writes forty buffers in one call through
 * RelayStream, reads them back into forty buffers and records whether each completion resumed on
 * the strand. A second test opens a stream with open_relay_stream and reads the socket's
 * TCP_NODELAY option.
 */
#include "computer_companion/relay_stream.hpp"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "computer_companion/relay_messages.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using corvanta::computer_companion::RelayStream;
namespace cc = corvanta::computer_companion;
using tcp = asio::ip::tcp;
// Returns error codes in a tuple instead of throwing, so each step can stop quietly on failure.
constexpr auto tuple = asio::as_tuple(asio::use_awaitable);

enum class Kind { Plain, Tls };

// More pieces than one read_some or write_some is offered, so whole transfers take several.
std::vector<std::string> pieces() {
  std::vector<std::string> out;
  // Pieces differ in length by i % 7 dots, so a reordered, merged or truncated buffer changes the
  // comparison.
  for (int i = 0; i < 40; ++i) out.push_back("piece " + std::to_string(i) + std::string(i % 7, '.') + ";");
  return out;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) out += part;
  return out;
}

// Certificates are taken from dev/certs under the repository root named by an environment
// variable, or under the working directory when it is unset.
std::string certificate(const char* name) {
  const char* root = std::getenv("CORVANTA_REPO_ROOT");
  return std::string(root ? root : ".") + "/dev/certs/" + name;
}

// The peer: takes `size` bytes and sends them back.
template <class Stream>
asio::awaitable<void> echo(Stream& stream, std::size_t size, std::string& heard) {
  // The size is known in advance, so async_read waits for exactly that many bytes before writing
  // them back; a read error ends the echo without a reply.
  heard.assign(size, '\0');
  auto [read_error, read] = co_await asio::async_read(stream, asio::buffer(heard), tuple);
  if (read_error) co_return;
  co_await asio::async_write(stream, asio::buffer(heard), tuple);
}

struct Outcome {
  std::string heard;                  // what the peer received
  std::vector<std::string> received;  // what came back, piece by piece
  bool on_strand = true;              // every completion resumed the caller on its strand
  // Set only when the read returned the whole joined length without error.
  bool done = false;
};

asio::awaitable<void> client(RelayStream stream, asio::strand<asio::io_context::executor_type> strand,
                             Outcome& outcome) {
  auto parts = pieces();
  std::vector<asio::const_buffer> out;
  for (const auto& part : parts) out.push_back(asio::buffer(part));
  auto [write_error, written] = co_await asio::async_write(stream, out, tuple);
  // Checked after each await, since a completion running on another executor would resume the
  // coroutine off the strand.
  outcome.on_strand = outcome.on_strand && strand.running_in_this_thread();
  if (write_error) co_return;

  outcome.received.clear();
  // Receive buffers are sized like the sent pieces, so equality with pieces() also proves order
  // and piece boundaries.
  for (const auto& part : parts) outcome.received.emplace_back(part.size(), '\0');
  std::vector<asio::mutable_buffer> in;
  for (auto& part : outcome.received) in.push_back(asio::buffer(part));
  auto [read_error, read] = co_await asio::async_read(stream, in, tuple);
  outcome.on_strand = outcome.on_strand && strand.running_in_this_thread();
  outcome.done = !read_error && read == joined(parts).size();
}

Outcome exchange(Kind kind) {
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  asio::ssl::context server_tls(asio::ssl::context::tls_server);
  server_tls.use_certificate_chain_file(certificate("server.pem"));
  server_tls.use_private_key_file(certificate("server.key"), asio::ssl::context::pem);
  // Held in a shared_ptr so it can be handed to RelayStream together with the TLS stream built on
  // it.
  auto client_tls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  const std::size_t size = joined(pieces()).size();
  Outcome outcome;

  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        // Accepts a single connection, then echoes over plain TCP or TLS to match kind.
        auto [error, socket] = co_await acceptor.async_accept(tuple);
        if (error) co_return;
        if (kind == Kind::Plain) {
          beast::tcp_stream stream(std::move(socket));
          co_await echo(stream, size, outcome.heard);
          co_return;
        }
        beast::ssl_stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(socket)), server_tls);
        auto [handshake_error] = co_await stream.async_handshake(asio::ssl::stream_base::server, tuple);
        if (!handshake_error) co_await echo(stream, size, outcome.heard);
      },
      asio::detached);

  auto strand = asio::make_strand(io);
  // Unlike the server, the client is spawned on a strand so the test can see where its completions
  // resume.
  asio::co_spawn(
      strand,
      [&]() -> asio::awaitable<void> {
        // The TCP stream is bound to io's own executor rather than the strand; on_strand looks
        // only at where the coroutine resumes.
        beast::tcp_stream tcp(io.get_executor());
        auto [error] = co_await tcp.socket().async_connect(acceptor.local_endpoint(), tuple);
        if (error) co_return;
        if (kind == Kind::Plain) {
          co_await client(RelayStream(std::move(tcp)), strand, outcome);
          co_return;
        }
        beast::ssl_stream<beast::tcp_stream> stream(std::move(tcp), *client_tls);
        auto [handshake_error] = co_await stream.async_handshake(asio::ssl::stream_base::client, tuple);
        if (!handshake_error) co_await client(RelayStream(std::move(stream), client_tls), strand, outcome);
      },
      asio::detached);
  // Runs until both coroutines have finished; a failed step just ends its coroutine early, leaving
  // done false.
  io.run();
  return outcome;
}

TEST(RelayStream, CarriesManyBuffersWholeAndInOrderOnTheCallersExecutor) {
  for (Kind kind : {Kind::Plain, Kind::Tls}) {
    SCOPED_TRACE(kind == Kind::Plain ? "plain" : "tls");
    Outcome outcome = exchange(kind);
    ASSERT_TRUE(outcome.done);
    EXPECT_EQ(outcome.heard, joined(pieces()));
    EXPECT_EQ(outcome.received, pieces());
    EXPECT_TRUE(outcome.on_strand);
  }
}

// Results written back to back must not wait for the relay's ACK of the one before.
TEST(RelayStream, OpensItsConnectionWithNaglesAlgorithmOff) {
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  auto url = cc::parse_relay_url("ws://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()) + "/relay");
  ASSERT_TRUE(url);
  tcp::socket accepted(io);
  // The accept exists only so the connect can complete; the accepted socket is never used.
  acceptor.async_accept(accepted, [](boost::system::error_code) {});
  std::optional<bool> no_delay;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        // If opening fails within five seconds, no_delay stays empty and the ASSERT below reports
        // it.
        auto stream = co_await cc::open_relay_stream(*url, std::chrono::seconds(5));
        if (!stream) co_return;
        tcp::no_delay option;
        stream->socket().get_option(option);
        no_delay = option.value();
      },
      asio::detached);
  io.run();
  ASSERT_TRUE(no_delay.has_value());
  EXPECT_TRUE(*no_delay);
}

}  // namespace
