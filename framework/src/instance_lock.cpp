#include "instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace framework::detail {

namespace {

std::optional<std::filesystem::path> variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::filesystem::path(value);
}

}  // namespace

std::optional<std::filesystem::path> runtime_folder() {
  if (auto runtime = variable("XDG_RUNTIME_DIR")) return runtime;
  if (auto cache = variable("XDG_CACHE_HOME")) return cache;
  if (auto home = variable("HOME")) return *home / ".cache";
  return std::nullopt;
}

InstanceLock take_instance_lock(const std::string& identifier) {
  auto folder = runtime_folder();
  if (!folder) return {InstanceLock::Outcome::Unavailable};
  std::error_code error;
  if (!std::filesystem::exists(*folder, error)) {
    std::filesystem::create_directories(*folder, error);
    ::chmod(folder->c_str(), 0700);
  }
  auto path = *folder / (identifier + ".lock");
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return {InstanceLock::Outcome::Unavailable};
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked == 0) return {InstanceLock::Outcome::Taken, fd};
  const bool held = errno == EWOULDBLOCK;
  ::close(fd);
  return {held ? InstanceLock::Outcome::HeldElsewhere : InstanceLock::Outcome::Unavailable};
}

}  // namespace framework::detail
