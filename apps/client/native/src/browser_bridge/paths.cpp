#include "browser_bridge/paths.hpp"

#include <cstdlib>

namespace corvanta::browser_bridge {

framework::Result<std::filesystem::path> home() {
  const char* value = std::getenv("HOME");
  if (value == nullptr) return framework::Error{"Home directory unavailable"};
  return std::filesystem::path(value);
}

framework::Result<std::filesystem::path> base() {
  auto folder = home();
  if (!folder) return folder;
  return folder.value() / platform::support_folder();
}

std::filesystem::path socket_path(const std::filesystem::path& support_folder) {
  return support_folder / SOCKET_NAME;
}

std::filesystem::path manifest_folder(const std::filesystem::path& home) {
  return platform::manifest_folder(home);
}

}  // namespace corvanta::browser_bridge
