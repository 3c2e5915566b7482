#include "browser_bridge/socket.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvanta::browser_bridge {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

framework::Error system_error(const char* what) {
  return framework::Error{std::string(what) + ": " + std::strerror(errno)};
}

namespace {

framework::Result<sockaddr_un> unix_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.empty() || text.size() >= sizeof address.sun_path)
    return framework::Error{"Bridge socket path too long: " + text};
  std::memcpy(address.sun_path, text.data(), text.size());
  return address;
}

framework::Result<UniqueFd> stream_socket() {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return system_error("socket");
  return UniqueFd(fd);
}

framework::Status set_timeout(int fd, int option, std::chrono::milliseconds timeout) {
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
  timeval value{};
  value.tv_sec = static_cast<time_t>(micros / 1000000);
  value.tv_usec = static_cast<suseconds_t>(micros % 1000000);
  if (::setsockopt(fd, SOL_SOCKET, option, &value, sizeof value) != 0) return system_error("setsockopt");
  return framework::success();
}

}  // namespace

framework::Result<UniqueFd> connect_unix(const std::filesystem::path& path) {
  auto address = unix_address(path);
  if (!address) return framework::Error{address.error()};
  auto socket = stream_socket();
  if (!socket) return socket;
  int rc;
  do {
    rc = ::connect(socket.value().get(), reinterpret_cast<const sockaddr*>(&address.value()), sizeof(sockaddr_un));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return system_error("connect");
  return socket;
}

framework::Result<UniqueFd> listen_unix(const std::filesystem::path& path) {
  auto address = unix_address(path);
  if (!address) return framework::Error{address.error()};
  auto socket = stream_socket();
  if (!socket) return socket;
  int fd = socket.value().get();
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address.value()), sizeof(sockaddr_un)) != 0)
    return system_error("bind");
  if (::listen(fd, SOMAXCONN) != 0) return system_error("listen");
  return socket;
}

framework::Result<UniqueFd> accept_connection(int listener) {
  for (;;) {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return UniqueFd(fd);
    if (errno != EINTR) return system_error("accept");
  }
}

framework::Result<UniqueFd> duplicate(int fd) {
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return system_error("dup");
  return UniqueFd(copy);
}

framework::Status set_receive_timeout(int fd, std::chrono::milliseconds timeout) {
  return set_timeout(fd, SO_RCVTIMEO, timeout);
}

framework::Status set_send_timeout(int fd, std::chrono::milliseconds timeout) {
  return set_timeout(fd, SO_SNDTIMEO, timeout);
}

}  // namespace corvanta::browser_bridge
