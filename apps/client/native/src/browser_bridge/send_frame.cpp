#include "browser_bridge/send_frame.hpp"

#include <sys/epoll.h>
#include <sys/socket.h>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <framework/time_limit.hpp>

#include "browser_bridge/socket.hpp"

namespace corvanta::browser_bridge {

namespace asio = boost::asio;

namespace {

// Until the socket can take more bytes, or the limit has passed; false on the limit or an error.
asio::awaitable<bool> writable(int socket_fd, std::chrono::milliseconds limit) {
  UniqueFd poller(::epoll_create1(EPOLL_CLOEXEC));
  if (!poller) co_return false;
  epoll_event wanted{};
  wanted.events = EPOLLOUT;
  if (::epoll_ctl(poller.get(), EPOLL_CTL_ADD, socket_fd, &wanted) != 0) co_return false;
  // The epoll descriptor turns readable once the socket is writable (or has failed).
  asio::posix::stream_descriptor ready(co_await asio::this_coro::executor, poller.release());
  auto wait = ready.async_wait(asio::posix::descriptor_base::wait_read, asio::use_awaitable);
  co_return co_await framework::with_time_limit(limit, std::move(wait));
}

}  // namespace

asio::awaitable<framework::Status> send_frame(int socket_fd, std::string frame, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::size_t sent = 0;
  while (sent < frame.size()) {
    ssize_t n = ::send(socket_fd, frame.data() + sent, frame.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) co_return system_error("send");
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds(0)) co_return framework::Error{"send: timed out"};
    bool ready = co_await writable(socket_fd, left);
    if (!ready) co_return framework::Error{"send: timed out"};
  }
  co_return framework::success();
}

}  // namespace corvanta::browser_bridge
