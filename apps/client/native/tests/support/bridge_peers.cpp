/*
 * Implements the browser bridge's test peers: a temporary HOME, scoped environment variables, the
 * extension's socket end, and a host process spawned on framed pipes. A frame is a 4-byte length
 * in host byte order followed by a JSON body. read_frame_within, read_exactly and readable_by
 * share one deadline, so the timeout bounds the whole frame rather than each read. FakeChrome
 * waits on a pidfd, so waiting for the child's exit also has a deadline.
 */
#include "support/bridge_peers.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "browser_bridge/frame.hpp"
#include "browser_bridge/socket.hpp"

extern char** environ;

namespace corvanta::test_support {

namespace bb = browser_bridge;
using Clock = std::chrono::steady_clock;

// mkdtemp fills in the XXXXXX in place. If it fails, path_ stays empty and the destructor removes
// nothing.
TempHome::TempHome() {
  std::string pattern = (std::filesystem::temp_directory_path() / "corvanta-home-XXXXXX").string();
  if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempHome::~TempHome() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

// The current value is saved first so the destructor can restore it, or unset the variable if it
// was unset.
ScopedVariable::ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
  if (const char* current = std::getenv(name)) saved_ = current;
  if (value)
    ::setenv(name, value->c_str(), 1);
  else
    ::unsetenv(name);
}

ScopedVariable::~ScopedVariable() {
  if (saved_)
    ::setenv(name_, saved_->c_str(), 1);
  else
    ::unsetenv(name_);
}

namespace {

// Waits until `fd` is readable or the deadline passes.
bool readable_by(int fd, Clock::time_point deadline) {
  // The loop retries when poll is interrupted by a signal (EINTR). The time left is recomputed on
  // each pass, so retries never run past the deadline.
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd entry{fd, POLLIN, 0};
    int rc = ::poll(&entry, 1, static_cast<int>(left));
    if (rc > 0) return true;
    if (rc < 0 && errno != EINTR) return false;
  }
}

}  // namespace

// The buffer is sized up front and filled in place. A zero-length read means the peer ended the
// stream, which counts as failure. With size 0 the loop never runs and an empty string is
// returned.
std::optional<std::string> read_exactly(int fd, std::size_t size, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  std::string data(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    if (!readable_by(fd, deadline)) return std::nullopt;
    ssize_t n = ::read(fd, data.data() + done, size - done);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return std::nullopt;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  return data;
}

std::optional<nlohmann::json> read_frame_within(int fd, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  auto header = read_exactly(fd, 4, timeout);
  if (!header) return std::nullopt;
  std::uint32_t length;
  std::memcpy(&length, header->data(), 4);
  // The body gets only the time left after the header. For example, with a 30 s timeout and a
  // header that took 29.5 s, the body gets 500 ms.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // The floor of 1 ms still lets the body be read when the header used up the whole timeout.
  auto body = read_exactly(fd, length, std::max(left, std::chrono::milliseconds(1)));
  if (!body) return std::nullopt;
  auto value = nlohmann::json::parse(*body, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// Whatever arrives is read and discarded until end of stream. A connection reset also counts as
// the other side ending the stream.
bool ends_within(int fd, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  char skipped[4096];
  for (;;) {
    if (!readable_by(fd, deadline)) return false;
    ssize_t n = ::read(fd, skipped, sizeof skipped);
    if (n == 0) return true;
    if (n < 0 && errno != EINTR && errno != EAGAIN) return errno == ECONNRESET;
  }
}

// The length is written as given, in host byte order, so a test can send a header that disagrees
// with the body's real size.
bool write_raw(int fd, std::uint32_t length, std::string_view body) {
  std::string bytes(4, '\0');
  std::memcpy(bytes.data(), &length, 4);
  bytes += body;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    // On a pipe, such as FakeChrome's input, send fails with ENOTSOCK, so the same bytes are
    // written with write instead.
    if (n < 0 && errno == ENOTSOCK) n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// If the connect fails, fd_ stays -1 and connected() reports false.
ExtensionSocket::ExtensionSocket(const std::filesystem::path& socket_path) {
  if (auto socket = bb::connect_unix(socket_path)) fd_ = socket.value().release();
}

ExtensionSocket::~ExtensionSocket() { close(); }

bool ExtensionSocket::send(const nlohmann::json& frame) const { return bb::write_frame(fd_, frame).ok(); }

bool ExtensionSocket::hello(const std::string& profile_id) const {
  return send({{"type", "hello"}, {"version", 1}, {"profileId", profile_id}});
}

std::optional<nlohmann::json> ExtensionSocket::receive(std::chrono::milliseconds timeout) const {
  return read_frame_within(fd_, timeout);
}

void ExtensionSocket::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::filesystem::path corvanta_executable() {
  const char* folder = std::getenv("CORVANTA_BIN_DIR");
  return std::filesystem::path(folder ? folder : ".") / "corvanta";
}

FakeChrome::FakeChrome(std::string origin, const std::optional<std::filesystem::path>& home) {
  // A host that exits leaves our end of its input pipe broken; writing there must fail, not kill.
  std::signal(SIGPIPE, SIG_IGN);
  // The child reads its stdin from to_host[0] and writes its stdout to from_host[1]. Both pipes
  // are O_CLOEXEC, so the child keeps only the dup2 copies on its standard streams.
  int to_host[2], from_host[2];
  if (::pipe2(to_host, O_CLOEXEC) != 0) return;
  if (::pipe2(from_host, O_CLOEXEC) != 0) {
    ::close(to_host[0]);
    ::close(to_host[1]);
    return;
  }
  // The child gets the test's environment with HOME replaced by `home`, or with HOME removed when
  // `home` is empty.
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (std::strncmp(*entry, "HOME=", 5) != 0) environment.emplace_back(*entry);
  if (home) environment.push_back("HOME=" + home->string());
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::string program = corvanta_executable().string();
  std::vector<char*> argv{program.data(), origin.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_host[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, from_host[1], STDOUT_FILENO);
  pid_t pid;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  // The parent closes the child's pipe ends whether or not the spawn worked, so closing input_ is
  // all it takes for the host to see end of input.
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_host[0]);
  ::close(from_host[1]);
  // The parent's pipe ends are kept even when the spawn fails; pid_ then stays -1 and started()
  // reports false.
  input_ = to_host[1];
  output_ = from_host[0];
  if (rc != 0) return;
  pid_ = pid;
  // A pidfd becomes readable when the process exits, which lets wait_exit poll it under a deadline
  // instead of blocking in waitpid.
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

FakeChrome::~FakeChrome() {
  // A child that wait_exit never reaped is killed and reaped here, so no host process outlives the
  // test.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  for (int fd : {input_, output_, pidfd_})
    if (fd >= 0) ::close(fd);
}

bool FakeChrome::send(const nlohmann::json& message) const {
  auto body = bb::encode_frame_body(message);
  return body.ok() && write_raw(input_, static_cast<std::uint32_t>(body.value().size()), body.value());
}

std::optional<nlohmann::json> FakeChrome::receive(std::chrono::milliseconds timeout) const {
  return read_frame_within(output_, timeout);
}

void FakeChrome::close_input() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

// The status is cached once the child is reaped, because a second waitpid on the same pid would
// fail.
std::optional<int> FakeChrome::wait_exit(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  if (pid_ <= 0 || pidfd_ < 0) return std::nullopt;
  if (!readable_by(pidfd_, Clock::now() + timeout)) return std::nullopt;
  int status = 0;
  // The pidfd has already reported the exit, so this blocking waitpid returns at once.
  if (::waitpid(pid_, &status, 0) != pid_) return std::nullopt;
  // A signal shows as the shell shows it, so a crash reads plainly in a failed comparison.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return status_;
}

}  // namespace corvanta::test_support
