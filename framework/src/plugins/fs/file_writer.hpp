#pragma once
// Opening and writing the files of the fs service, apart from the commands so the rules can be
// tested without a window.

#include <framework/ipc.hpp>
#include <framework/result.hpp>

#include <cstdint>
#include <mutex>
#include <span>
#include <string>

#include "plugins/fs/file_scope.hpp"
#include "resources.hpp"

namespace framework::fs {

class WritableFile : public detail::Resource {
 public:
  explicit WritableFile(int fd) : fd_(fd) {}
  ~WritableFile() override;
  // Writes every byte or fails; returns the count written.
  Result<std::uint64_t> write(std::span<const std::uint8_t> bytes);

 private:
  std::mutex mutex_;
  int fd_;
};

// Checks the open options and the path against the scope before anything touches the disk.
Result<std::shared_ptr<WritableFile>> open_for_writing(const FileScope& scope, const std::string& path, const json& options);

}  // namespace framework::fs
