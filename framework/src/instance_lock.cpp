/*
 * Takes the single-instance file lock. lock_folders lists candidate folders from environment
 * variables, and take_instance_lock tries them in order, stopping at the first folder that gives a
 * verdict.
 */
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
  // Unset and empty both count as absent, so an empty HOME gives no data folder.
  if (!value || !*value) return std::nullopt;
  return std::filesystem::path(value);
}

}  // namespace

std::vector<std::filesystem::path> lock_folders(const std::string& identifier) {
  std::vector<std::filesystem::path> folders;
  if (auto runtime = variable("XDG_RUNTIME_DIR")) folders.push_back(*runtime);
  if (auto data = variable("XDG_DATA_HOME"))
    folders.push_back(*data / identifier);
  else if (auto home = variable("HOME"))
    folders.push_back(*home / ".local/share" / identifier);
  return folders;
}

InstanceLock take_instance_lock(const std::string& identifier) {
  for (const auto& folder : lock_folders(identifier)) {
    std::error_code error;
    // The mode is set only on a folder created here; an existing folder keeps its own.
    if (!std::filesystem::exists(folder, error)) {
      std::filesystem::create_directories(folder, error);
      ::chmod(folder.c_str(), 0700);
    }
    auto path = folder / (identifier + ".lock");
    // O_NOFOLLOW makes the open fail on a symlink, and that folder then gives way to the next.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) continue;
    int locked;
    do {
      locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0) return {InstanceLock::Outcome::Taken, fd};
    // errno is read before close, which could overwrite it.
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    // Another process holds the lock, so no other folder is tried; any other flock error falls
    // through to the next folder.
    if (held) return {InstanceLock::Outcome::HeldElsewhere};
  }
  return {InstanceLock::Outcome::Unavailable};
}

}  // namespace framework::detail
