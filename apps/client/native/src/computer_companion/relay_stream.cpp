#include "computer_companion/relay_stream.hpp"

#include <boost/asio/bind_executor.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/teardown.hpp>

namespace corvanta::computer_companion {

namespace asio = boost::asio;
namespace beast = boost::beast;

struct RelayStream::Layer {
  virtual ~Layer() = default;
  virtual beast::tcp_stream& tcp() = 0;
  virtual void read_some(BufferList<asio::mutable_buffer> buffers, executor_type executor, Transfer handler) = 0;
  virtual void write_some(BufferList<asio::const_buffer> buffers, executor_type executor, Transfer handler) = 0;
  virtual void teardown(beast::role_type role, executor_type executor, Done handler) = 0;
};

namespace {

template <class Stream>
struct LayerOf final : RelayStream::Layer {
  explicit LayerOf(Stream stream, std::shared_ptr<asio::ssl::context> context = nullptr)
      : context(std::move(context)), stream(std::move(stream)) {}

  beast::tcp_stream& tcp() override { return beast::get_lowest_layer(stream); }
  void read_some(BufferList<asio::mutable_buffer> buffers, RelayStream::executor_type executor,
                 RelayStream::Transfer handler) override {
    stream.async_read_some(buffers, asio::bind_executor(std::move(executor), std::move(handler)));
  }
  void write_some(BufferList<asio::const_buffer> buffers, RelayStream::executor_type executor,
                  RelayStream::Transfer handler) override {
    stream.async_write_some(buffers, asio::bind_executor(std::move(executor), std::move(handler)));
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

}  // namespace corvanta::computer_companion
