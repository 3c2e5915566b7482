#pragma once
// Test support: runs the built helper stand-in (`ternix-computer-use-bridge` in the folder that
// CORVANTA_TEST_HELPER_DIR names) on a socket in a private temporary folder, and exchanges one
// request line per connection with it. Every wait has a deadline, so a broken helper fails the
// test instead of hanging it.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace test_support {

using namespace std::chrono_literals;

// What came back on one connection.
struct Reply {
  std::string bytes;
  bool closed = false;  // the helper closed the connection before the deadline
};

// A connected socket with the request already sent.
class Connection {
 public:
  explicit Connection(int fd) : fd_(fd) {}
  Connection(Connection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ~Connection() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool valid() const { return fd_ >= 0; }

  bool write(const std::string& bytes) {
    return fd_ >= 0 && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }

  // Reads until the helper closes the connection or the deadline passes.
  Reply read_all(std::chrono::milliseconds deadline = 5s) {
    Reply reply;
    auto end = std::chrono::steady_clock::now() + deadline;
    while (fd_ >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd entry{fd_, POLLIN, 0};
      if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) break;
      char chunk[65536];
      ssize_t got = ::read(fd_, chunk, sizeof chunk);
      if (got <= 0) {
        reply.closed = true;
        break;
      }
      reply.bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return reply;
  }

 private:
  int fd_;
};

class StandIn {
 public:
  explicit StandIn(std::map<std::string, std::string> environment = {}) {
    char folder_template[] = "/tmp/cu-standin-XXXXXX";
    folder_ = ::mkdtemp(folder_template);
    socket_path_ = (folder_ / "cu-test.sock").string();
    environment_ = std::move(environment);
  }
  ~StandIn() {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  const std::filesystem::path& folder() const { return folder_; }
  const std::string& socket_path() const { return socket_path_; }

  static std::string executable() {
    const char* folder = std::getenv("CORVANTA_TEST_HELPER_DIR");
    return std::string(folder ? folder : ".") + "/ternix-computer-use-bridge";
  }

  // Starts the helper with `args` (the usual command line when empty); gives false on failure.
  bool start(std::vector<std::string> args = {}) {
    if (args.empty()) args = {"serve", "--socket", socket_path_};
    args.insert(args.begin(), executable());
    std::vector<std::string> env_texts;
    for (char** entry = environ; *entry; ++entry)
      if (std::strncmp(*entry, "CU_STANDIN_", 11) != 0) env_texts.emplace_back(*entry);
    for (const auto& [name, value] : environment_) env_texts.push_back(name + "=" + value);
    std::vector<char*> argv, envp;
    for (auto& arg : args) argv.push_back(arg.data());
    for (auto& text : env_texts) envp.push_back(text.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    return ::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()) == 0;
  }

  // Starts the helper and waits until its socket accepts connections.
  bool start_and_wait() {
    if (!start()) return false;
    auto end = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < end) {
      if (connect().valid()) return true;
      if (exit_status(0ms)) return false;
      std::this_thread::sleep_for(10ms);  // polling for readiness; there is nothing to wait on
    }
    return false;
  }

  Connection connect() const {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path_.c_str(), sizeof address.sun_path - 1);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      fd = -1;
    }
    return Connection(fd);
  }

  // Opens a connection and sends `line` and a line feed.
  Connection send(const std::string& line) const {
    auto connection = connect();
    connection.write(line + "\n");
    return connection;
  }

  // One exchange: the answer parsed as JSON, or a discarded value when it is not JSON.
  nlohmann::json ask(const nlohmann::json& request) const {
    auto reply = send(request.dump()).read_all();
    return nlohmann::json::parse(reply.bytes, nullptr, false);
  }

  // The exit status once the process has ended within `deadline`.
  std::optional<int> exit_status(std::chrono::milliseconds deadline = 5s) {
    if (pid_ <= 0) return exited_;
    auto end = std::chrono::steady_clock::now() + deadline;
    do {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        exited_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exited_;
      }
      if (std::chrono::steady_clock::now() >= end) break;
      std::this_thread::sleep_for(5ms);
    } while (true);
    return std::nullopt;
  }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  std::filesystem::path folder_;
  std::string socket_path_;
  std::map<std::string, std::string> environment_;
  pid_t pid_ = -1;
  std::optional<int> exited_;
};

}  // namespace test_support
