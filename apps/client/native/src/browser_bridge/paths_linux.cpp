#include <cstdlib>
#include <system_error>

#include "browser_bridge/paths.hpp"

namespace corvanta::browser_bridge {

namespace platform {

std::filesystem::path support_folder() { return ".local/share/io.corvanta.client"; }

// Chrome keeps its user data folder, and reads host manifests, under XDG_CONFIG_HOME when that is
// set, else under HOME/.config.
std::filesystem::path manifest_folder(const std::filesystem::path& home) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::filesystem::path base = config && *config ? std::filesystem::path(config) : home / ".config";
  return base / "google-chrome/NativeMessagingHosts";
}

}  // namespace platform

framework::Result<std::filesystem::path> executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return framework::Error{"Executable path unavailable: " + error.message()};
  return path;
}

}  // namespace corvanta::browser_bridge
