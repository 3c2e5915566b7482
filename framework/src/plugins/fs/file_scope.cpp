#include "plugins/fs/file_scope.hpp"

namespace framework::fs {

std::filesystem::path FileScope::normal(const std::filesystem::path& path) {
  return path.lexically_normal();
}

void FileScope::allow(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  allowed_.insert(normal(path));
}

bool FileScope::allows(const std::filesystem::path& path) const {
  // Only absolute paths: a relative one would depend on the working folder.
  if (!path.is_absolute()) return false;
  std::lock_guard lock(mutex_);
  return allowed_.contains(normal(path));
}

FileScope& file_scope_of(const AppHandle& app) {
  auto scope = app.try_state<FileScope>();
  if (!scope) {
    scope = std::make_shared<FileScope>();
    app.manage(scope);
  }
  return *scope;
}

}  // namespace framework::fs
