#pragma once
// The byte stream under a relay WebSocket: a connected TCP stream, plain or in TLS, behind one
// type, and its opening (name resolution, TCP and, for a wss address, TLS with the built-in roots
// and the host's name checked). The WebSocket's operations are then compiled once for both kinds,
// and each operation of the kinds themselves once (a read, a write, a teardown) instead of once for
// every WebSocket operation nested over them. Completions keep the caller's executor, allocator
// and cancellation slot; the executor is kept as it is (an `any_io_executor`), since the operations
// beneath post to it never blocking, which an erased completion's own executor cannot be asked.
// Used by one task at a time, like the stream it holds.

#include <array>
#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/buffer_traits.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>

namespace corvanta::computer_companion {

struct RelayUrl;

// Up to `capacity` buffers of a sequence: what one read_some or write_some is offered. Reading or
// writing some of a longer sequence is what those operations may do anyway.
template <class Buffer>
struct BufferList {
  static constexpr std::size_t capacity = 16;
  using value_type = Buffer;
  using const_iterator = const Buffer*;

  template <class Sequence>
  explicit BufferList(const Sequence& sequence) {
    auto end = boost::asio::buffer_sequence_end(sequence);
    for (auto it = boost::asio::buffer_sequence_begin(sequence); it != end && count < capacity; ++it) {
      Buffer buffer(*it);
      if (buffer.size() != 0) items[count++] = buffer;
    }
  }
  const Buffer* begin() const { return items.data(); }
  const Buffer* end() const { return items.data() + count; }

  std::array<Buffer, capacity> items{};
  std::size_t count = 0;
};

class RelayStream {
 public:
  using executor_type = boost::asio::any_io_executor;
  using Transfer = boost::asio::any_completion_handler<void(boost::system::error_code, std::size_t)>;
  using Done = boost::asio::any_completion_handler<void(boost::system::error_code)>;

  explicit RelayStream(boost::beast::tcp_stream stream);
  // `context` is kept while the stream lives, for a context that no one else keeps.
  explicit RelayStream(boost::beast::ssl_stream<boost::beast::tcp_stream> stream,
                       std::shared_ptr<boost::asio::ssl::context> context = nullptr);
  RelayStream(RelayStream&&) noexcept;
  RelayStream& operator=(RelayStream&&) noexcept;
  ~RelayStream();

  executor_type get_executor() noexcept;
  // The TCP stream at the bottom, for its time limit and its socket.
  boost::beast::tcp_stream& tcp();
  boost::asio::ip::tcp::socket& socket() { return tcp().socket(); }

  template <class MutableBufferSequence, class Token>
  auto async_read_some(const MutableBufferSequence& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, BufferList<boost::asio::mutable_buffer> list) {
          executor_type executor = boost::asio::get_associated_executor(handler, get_executor());
          read_some(list, std::move(executor), std::move(handler));
        },
        token, BufferList<boost::asio::mutable_buffer>(buffers));
  }

  template <class ConstBufferSequence, class Token>
  auto async_write_some(const ConstBufferSequence& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, BufferList<boost::asio::const_buffer> list) {
          executor_type executor = boost::asio::get_associated_executor(handler, get_executor());
          write_some(list, std::move(executor), std::move(handler));
        },
        token, BufferList<boost::asio::const_buffer>(buffers));
  }

  // The WebSocket's closing of the stream beneath it, as Beast does it for the stream held.
  template <class Handler>
  friend void async_teardown(boost::beast::role_type role, RelayStream& stream, Handler&& handler) {
    executor_type executor = boost::asio::get_associated_executor(handler, stream.get_executor());
    stream.teardown(role, std::move(executor), Done(std::forward<Handler>(handler)));
  }
  friend void beast_close_socket(RelayStream& stream) { stream.tcp().close(); }

  struct Layer;

 private:
  void read_some(BufferList<boost::asio::mutable_buffer> buffers, executor_type executor, Transfer handler);
  void write_some(BufferList<boost::asio::const_buffer> buffers, executor_type executor, Transfer handler);
  void teardown(boost::beast::role_type role, executor_type executor, Done handler);

  std::unique_ptr<Layer> layer_;
};

// The connected stream, opened within `limit` on the calling coroutine's executor; nothing when a
// step failed or ran out of time.
boost::asio::awaitable<std::optional<RelayStream>> open_relay_stream(RelayUrl url,
                                                                     std::chrono::steady_clock::duration limit);

}  // namespace corvanta::computer_companion
