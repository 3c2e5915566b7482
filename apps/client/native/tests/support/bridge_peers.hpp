#pragma once
// Test peers of the browser bridge: a private HOME, the extension's end of a bridge connection,
// and "Chrome", which starts the built `corvanta` exactly as Chrome starts its host (the origin as
// first argument, framed standard streams) and plays the extension over those frames. Every wait
// has a deadline, so a missing answer fails the test instead of hanging it.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta::test_support {

using namespace std::chrono_literals;
// A limit for what must happen, never a measure: a sanitizer build on a busy 2-core machine can
// take over ten seconds to start a client.
inline constexpr std::chrono::milliseconds WAIT = 30s;

// A fresh folder under the temporary folder, removed with everything in it at the end.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets an environment variable of the test process, or unsets it, and restores it afterwards.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::optional<std::string>& value);
  ~ScopedVariable();
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// Sets HOME for the test process (the bridge server reads it) with no XDG_CONFIG_HOME, so that
// Chrome's folder lies under it too; both are restored afterwards.
class ScopedHome {
 public:
  explicit ScopedHome(const std::optional<std::filesystem::path>& home)
      : home_("HOME", home ? std::optional<std::string>(home->string()) : std::nullopt) {}

 private:
  ScopedVariable home_;
  ScopedVariable config_{"XDG_CONFIG_HOME", std::nullopt};
};

// Reads exactly `size` bytes before the deadline; nullopt on end of stream, error or time-out.
std::optional<std::string> read_exactly(int fd, std::size_t size, std::chrono::milliseconds timeout);
// Reads one frame's JSON before the deadline.
std::optional<nlohmann::json> read_frame_within(int fd, std::chrono::milliseconds timeout = WAIT);
// True when the other side ends the stream (unread data is skipped) before the deadline.
bool ends_within(int fd, std::chrono::milliseconds timeout = WAIT);
// Writes a length field and body as given, for frames the real writer would refuse.
bool write_raw(int fd, std::uint32_t length, std::string_view body);

// The extension's end of one connection to the bridge socket.
class ExtensionSocket {
 public:
  explicit ExtensionSocket(const std::filesystem::path& socket_path);
  ~ExtensionSocket();
  bool connected() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  bool send(const nlohmann::json& frame) const;
  bool hello(const std::string& profile_id) const;
  std::optional<nlohmann::json> receive(std::chrono::milliseconds timeout = WAIT) const;
  bool ends(std::chrono::milliseconds timeout = WAIT) const { return ends_within(fd_, timeout); }
  void close();

 private:
  int fd_ = -1;
};

std::filesystem::path corvanta_executable();

// A host process started the way Chrome starts it. HOME is set to `home`, or left unset.
class FakeChrome {
 public:
  FakeChrome(std::string origin, const std::optional<std::filesystem::path>& home);
  ~FakeChrome();
  FakeChrome(const FakeChrome&) = delete;
  FakeChrome& operator=(const FakeChrome&) = delete;

  bool started() const { return pid_ > 0; }
  bool send(const nlohmann::json& message) const;
  bool send_raw(std::uint32_t length, std::string_view body) const { return write_raw(input_, length, body); }
  std::optional<nlohmann::json> receive(std::chrono::milliseconds timeout = WAIT) const;
  void close_input();
  // The exit status, or nullopt when the process did not exit normally before the deadline.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = WAIT);

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
  int input_ = -1;   // the host's standard input
  int output_ = -1;  // the host's standard output
  std::optional<int> status_;
};

}  // namespace corvanta::test_support
