#include <system_error>

#include "browser_bridge/paths.hpp"

namespace corvanta::browser_bridge {

namespace platform {

std::filesystem::path support_folder() { return ".local/share/io.corvanta.client"; }

std::filesystem::path manifest_folder() { return ".config/google-chrome/NativeMessagingHosts"; }

}  // namespace platform

framework::Result<std::filesystem::path> executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return framework::Error{"Executable path unavailable: " + error.message()};
  return path;
}

}  // namespace corvanta::browser_bridge
