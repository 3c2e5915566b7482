#include "computer_companion/relay_stream.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <framework/trust.hpp>

#include "computer_companion/relay_messages.hpp"

namespace corvanta::computer_companion {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

struct RelayStream::Layer {
  virtual ~Layer() = default;
  virtual beast::tcp_stream& tcp() = 0;
  virtual void read_some(BufferList<asio::mutable_buffer> buffers, executor_type executor, Transfer handler) = 0;
  virtual void write_some(BufferList<asio::const_buffer> buffers, executor_type executor, Transfer handler) = 0;
  virtual void teardown(beast::role_type role, executor_type executor, Done handler) = 0;
};

namespace {

// A completion of the stream continues the WebSocket operation that asked for it: one that comes
// at once (a write the socket took whole) runs on this thread after the caller, instead of waking
// another worker to run it there.
struct ContinuedTransfer {
  RelayStream::Transfer handler;

  using allocator_type = RelayStream::Transfer::allocator_type;
  using cancellation_slot_type = RelayStream::Transfer::cancellation_slot_type;
  allocator_type get_allocator() const noexcept { return handler.get_allocator(); }
  cancellation_slot_type get_cancellation_slot() const noexcept { return handler.get_cancellation_slot(); }

  void operator()(beast::error_code ec, std::size_t size) { std::move(handler)(ec, size); }
  friend bool asio_handler_is_continuation(ContinuedTransfer*) { return true; }
};

template <class Stream>
struct LayerOf final : RelayStream::Layer {
  explicit LayerOf(Stream stream, std::shared_ptr<asio::ssl::context> context = nullptr)
      : context(std::move(context)), stream(std::move(stream)) {}

  beast::tcp_stream& tcp() override { return beast::get_lowest_layer(stream); }
  void read_some(BufferList<asio::mutable_buffer> buffers, RelayStream::executor_type executor,
                 RelayStream::Transfer handler) override {
    stream.async_read_some(buffers, asio::bind_executor(std::move(executor), ContinuedTransfer{std::move(handler)}));
  }
  void write_some(BufferList<asio::const_buffer> buffers, RelayStream::executor_type executor,
                  RelayStream::Transfer handler) override {
    stream.async_write_some(buffers, asio::bind_executor(std::move(executor), ContinuedTransfer{std::move(handler)}));
  }
  void teardown(beast::role_type role, RelayStream::executor_type executor, RelayStream::Done handler) override {
    using beast::websocket::async_teardown;
    async_teardown(role, stream, asio::bind_executor(std::move(executor), std::move(handler)));
  }

  std::shared_ptr<asio::ssl::context> context;  // outlives the stream made with it
  Stream stream;
};

}  // namespace

RelayStream::RelayStream(beast::tcp_stream stream) : layer_(std::make_unique<LayerOf<beast::tcp_stream>>(std::move(stream))) {}

RelayStream::RelayStream(beast::ssl_stream<beast::tcp_stream> stream, std::shared_ptr<asio::ssl::context> context)
    : layer_(std::make_unique<LayerOf<beast::ssl_stream<beast::tcp_stream>>>(std::move(stream), std::move(context))) {}

RelayStream::RelayStream(RelayStream&&) noexcept = default;
RelayStream& RelayStream::operator=(RelayStream&&) noexcept = default;
RelayStream::~RelayStream() = default;

RelayStream::executor_type RelayStream::get_executor() noexcept { return layer_->tcp().get_executor(); }

beast::tcp_stream& RelayStream::tcp() { return layer_->tcp(); }

void RelayStream::read_some(BufferList<asio::mutable_buffer> buffers, executor_type executor, Transfer handler) {
  layer_->read_some(buffers, std::move(executor), std::move(handler));
}

void RelayStream::write_some(BufferList<asio::const_buffer> buffers, executor_type executor, Transfer handler) {
  layer_->write_some(buffers, std::move(executor), std::move(handler));
}

void RelayStream::teardown(beast::role_type role, executor_type executor, Done handler) {
  layer_->teardown(role, std::move(executor), std::move(handler));
}

namespace {

constexpr auto error_tuple = asio::as_tuple(asio::use_awaitable);

asio::awaitable<bool> connect_tcp(beast::tcp_stream& stream, const RelayUrl& url) {
  auto executor = co_await asio::this_coro::executor;
  tcp::resolver resolver(executor);
  auto [resolve_error, endpoints] = co_await resolver.async_resolve(url.host, url.port, error_tuple);
  if (resolve_error) co_return false;
  auto [connect_error, endpoint] = co_await stream.async_connect(endpoints, error_tuple);
  if (connect_error) co_return false;
  // Messages go out as they are written. With Nagle's algorithm a result written while an
  // earlier one is still unacknowledged would wait for the relay's (possibly delayed) ACK.
  boost::system::error_code ignored;
  stream.socket().set_option(tcp::no_delay(true), ignored);
  co_return true;
}

asio::awaitable<std::optional<RelayStream>> open_plain(RelayUrl url, std::chrono::steady_clock::duration limit) {
  beast::tcp_stream stream(co_await asio::this_coro::executor);
  stream.expires_after(limit);
  if (!co_await connect_tcp(stream, url)) co_return std::nullopt;
  stream.expires_never();
  co_return RelayStream(std::move(stream));
}

asio::awaitable<std::optional<RelayStream>> open_secure(RelayUrl url, std::chrono::steady_clock::duration limit) {
  auto tls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  X509_STORE* roots = framework::trusted_roots_store();
  if (!roots) co_return std::nullopt;
  SSL_CTX_set1_cert_store(tls->native_handle(), roots);
  tls->set_verify_mode(asio::ssl::verify_peer);

  beast::ssl_stream<beast::tcp_stream> stream(co_await asio::this_coro::executor, *tls);
  beast::get_lowest_layer(stream).expires_after(limit);
  if (!co_await connect_tcp(beast::get_lowest_layer(stream), url)) co_return std::nullopt;
  if (!SSL_set_tlsext_host_name(stream.native_handle(), url.host.c_str())) co_return std::nullopt;
  stream.set_verify_callback(asio::ssl::host_name_verification(url.host));
  auto [handshake_error] = co_await stream.async_handshake(asio::ssl::stream_base::client, error_tuple);
  if (handshake_error) co_return std::nullopt;
  beast::get_lowest_layer(stream).expires_never();
  co_return RelayStream(std::move(stream), std::move(tls));
}

}  // namespace

asio::awaitable<std::optional<RelayStream>> open_relay_stream(RelayUrl url, std::chrono::steady_clock::duration limit) {
  // Not a conditional expression: GCC 12 runs the coroutines of both of its arms.
  if (url.secure) co_return co_await open_secure(std::move(url), limit);
  co_return co_await open_plain(std::move(url), limit);
}

}  // namespace corvanta::computer_companion
