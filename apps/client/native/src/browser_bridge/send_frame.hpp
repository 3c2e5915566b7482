#pragma once
// Writing a frame to an extension's connection from a task on the runtime, without holding a
// thread while the extension is slow to read. The connection's own thread reads the same socket
// with blocking calls, and a descriptor's blocking mode is shared by every copy of it, so the
// socket stays blocking: each send is made with MSG_DONTWAIT, and a full socket is waited for on
// an epoll descriptor of the write's own. Any thread; run from a task on the runtime.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <framework/result.hpp>
#include <string>

namespace corvanta::browser_bridge {

// Sends every byte of `frame` within `limit`; fails with the system's error, or with "send: timed
// out" when the socket stayed full. The caller holds the peer's writing lock.
boost::asio::awaitable<framework::Status> send_frame(int socket_fd, std::string frame, std::chrono::milliseconds limit);

}  // namespace corvanta::browser_bridge
