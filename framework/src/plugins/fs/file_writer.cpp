/*
 * Opens files for the page and writes their bytes. open_for_writing checks the options and the
 * FileScope before any descriptor exists, and WritableFile owns the descriptor until it is
 * destroyed.
 */
#include "plugins/fs/file_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace framework::fs {

WritableFile::~WritableFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::uint64_t> WritableFile::write(std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  size_t done = 0;
  // Partial writes loop and EINTR retries; the mutex keeps two concurrent calls from interleaving
  // their bytes.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error{std::string("failed to write file: ") + std::strerror(errno)};
    done += size_t(n);
  }
  return std::uint64_t(done);
}

Result<std::shared_ptr<WritableFile>> open_for_writing(const FileScope& scope, const std::string& path, const json& options) {
  // An option counts only when it is exactly true; options that are not an object leave every flag
  // false, so the call is rejected.
  auto flag = [&](const char* key) { return options.is_object() && options.value(key, json(false)) == json(true); };
  if (!flag("write") || flag("read") || flag("append"))
    return Error{"Files can only be opened for writing."};
  if (!scope.allows(path)) return Error{"forbidden path: " + path};
  int flags = O_WRONLY | O_CLOEXEC;
  if (flag("createNew")) flags |= O_CREAT | O_EXCL;
  else if (flag("create")) flags |= O_CREAT;
  if (flag("truncate")) flags |= O_TRUNC;
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return Error{"failed to open file at path: " + path + " with error: " + std::strerror(errno)};
  return std::make_shared<WritableFile>(fd);
}

}  // namespace framework::fs
