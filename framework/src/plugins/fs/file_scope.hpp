#pragma once
// The files a page may open for writing: exactly the paths that a save dialog returned to it
// while the application runs. Any thread.

#include <framework/app.hpp>

#include <filesystem>
#include <mutex>
#include <set>

namespace framework::fs {

class FileScope {
 public:
  void allow(const std::filesystem::path& path);
  bool allows(const std::filesystem::path& path) const;

 private:
  static std::filesystem::path normal(const std::filesystem::path& path);
  mutable std::mutex mutex_;
  std::set<std::filesystem::path> allowed_;
};

// Main thread: the application's scope, made on first use.
FileScope& file_scope_of(const AppHandle& app);

}  // namespace framework::fs
