/*
 * Shared helpers for the companion tests: a temporary folder, a scripted Unix-socket peer, a store
 * and a pointer that record calls, a check for process exit, and a runner that drives a coroutine
 * under a deadline. ScriptedPeer answers one request line per connection on its own thread. It
 * keeps the received lines under a mutex so the test can read them later.
 */
#include "support/companion_support.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace companion_test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR falls back to /tmp, just as an unset one does.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/companion-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Owner rights on the top folder are restored first, in case a test removed them, since
  // remove_all could otherwise fail. Errors are ignored.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

ScriptedPeer::ScriptedPeer(fs::path socket_path, Script script) : path_(std::move(socket_path)), script_(std::move(script)) {
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
  // Any socket file left at the path is removed first, because bind fails when the path already
  // exists.
  fs::remove(path_);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 64) != 0) {
    throw std::runtime_error("the scripted peer cannot listen");
  }
  thread_ = std::thread([this] { serve(); });
}

// Shutting down the listener makes the blocked accept4 fail, which ends serve so join can return.
// Held connections are closed only after the thread has finished.
ScriptedPeer::~ScriptedPeer() {
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  ::close(listener_);
  std::lock_guard lock(mutex_);
  for (int fd : held_) ::close(fd);
}

// Connections are handled one at a time: the next accept waits until the script's reply, including
// any delay, is done.
void ScriptedPeer::serve() {
  for (;;) {
    int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    std::string line;
    char c;
    while (::read(connection, &c, 1) == 1 && c != '\n') line.push_back(c);
    json request = json::parse(line, nullptr, false);
    // A line that is not JSON reaches the script as a JSON string holding the raw line.
    if (request.is_discarded()) request = line;
    {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    }
    PeerReply reply = script_(request);
    if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
    if (!reply.bytes.empty()) (void)!::send(connection, reply.bytes.data(), reply.bytes.size(), MSG_NOSIGNAL);
    // A held connection stays open until the peer is destroyed, so the client sees no end of
    // stream.
    if (reply.hold) {
      std::lock_guard lock(mutex_);
      held_.push_back(connection);
    } else {
      ::close(connection);
    }
  }
}

std::vector<json> ScriptedPeer::requests() const {
  std::lock_guard lock(mutex_);
  std::vector<json> parsed;
  for (const auto& line : lines_) {
    json value = json::parse(line, nullptr, false);
    parsed.push_back(value.is_discarded() ? json(line) : value);
  }
  return parsed;
}

std::vector<std::string> ScriptedPeer::raw_lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::optional<std::string> FakeKeychain::read(const std::string& account) {
  std::lock_guard lock(mutex_);
  auto found = items.find(account);
  if (found == items.end()) return std::nullopt;
  return found->second;
}

framework::Status FakeKeychain::write(const std::string& account, const std::string& secret) {
  std::lock_guard lock(mutex_);
  if (refuse_writes) return framework::Error{"The keychain is locked."};
  items[account] = secret;
  return framework::success();
}

framework::Status FakeKeychain::remove(const std::string& account) {
  std::lock_guard lock(mutex_);
  items.erase(account);
  return framework::success();
}

void RecordingPointer::show_at(bool press, double x, double y) {
  std::lock_guard lock(mutex_);
  shown_.push_back({press, x, y});
}

void RecordingPointer::hide() {
  std::lock_guard lock(mutex_);
  ++hides_;
}

std::vector<RecordingPointer::Shown> RecordingPointer::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

int RecordingPointer::hides() const {
  std::lock_guard lock(mutex_);
  return hides_;
}

// A process counts as exited when its /proc stat file is gone or its state, the character after
// the last ')', is Z. Searching from the last ')' skips the command name, which may itself contain
// parentheses. The check gives up after 20 seconds.
bool exited(int pid) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text(std::istreambuf_iterator<char>(stat), {});
    auto close = text.rfind(')');
    if (close == std::string::npos || text.compare(close, 4, ") Z ") == 0) return true;
    std::this_thread::yield();
  }
  return false;
}

void write_script(const fs::path& path, const std::string& body) {
  {
    std::ofstream file(path);
    file << "#!/bin/sh\n" << body << "\n";
  }
  fs::permissions(path, fs::perms::owner_all);
}

// The loop runs one handler at a time, in slices of up to 50 ms, until the task's completion
// handler has run or the deadline passes. restart is needed because io may have stopped after an
// earlier run. An exception thrown by the task is rethrown here in the caller.
void run(boost::asio::io_context& io, boost::asio::awaitable<void> task, std::chrono::steady_clock::duration deadline) {
  std::exception_ptr failure;
  bool done = false;
  boost::asio::co_spawn(io, std::move(task), [&](std::exception_ptr error) {
    failure = error;
    done = true;
  });
  auto end = std::chrono::steady_clock::now() + deadline;
  io.restart();
  while (!done && std::chrono::steady_clock::now() < end) io.run_one_for(std::chrono::milliseconds(50));
  if (!done) throw std::runtime_error("the task did not finish before the test's deadline");
  if (failure) std::rethrow_exception(failure);
}

}  // namespace companion_test
