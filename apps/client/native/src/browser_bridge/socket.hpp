#pragma once
// Owned file descriptors and the few Unix-domain socket calls the browser bridge needs. Every
// descriptor is opened close-on-exec, so the programs the client starts never inherit the bridge.
// Blocking calls only: the bridge runs on plain threads.

#include <chrono>
#include <filesystem>
#include <framework/result.hpp>
#include <string>
#include <utility>

namespace corvanta::browser_bridge {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// The text of the current errno, as the system words it.
framework::Error system_error(const char* what);

framework::Result<UniqueFd> connect_unix(const std::filesystem::path& path);
// Binds and listens; the caller sets the file's mode.
framework::Result<UniqueFd> listen_unix(const std::filesystem::path& path);
// Waits for the next connection; an interrupted wait is retried.
framework::Result<UniqueFd> accept_connection(int listener);
framework::Result<UniqueFd> duplicate(int fd);

// A zero duration removes the time-out.
framework::Status set_receive_timeout(int fd, std::chrono::milliseconds timeout);
framework::Status set_send_timeout(int fd, std::chrono::milliseconds timeout);

}  // namespace corvanta::browser_bridge
