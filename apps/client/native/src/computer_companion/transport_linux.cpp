/*
 * Finds the running executable on Linux by reading the /proc/self/exe link, and turns a failed
 * read into an error holding the system's message.
 */
#include <system_error>

#include "computer_companion/transport.hpp"
#include "computer_companion/transport_platform.hpp"

namespace corvanta::computer_companion::transport {

framework::Result<std::filesystem::path> running_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return framework::Error{ec.message()};
  return path;
}

}  // namespace corvanta::computer_companion::transport
