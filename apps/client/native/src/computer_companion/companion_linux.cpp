/*
 * Gives the Linux fallback folder, "io.corvanta.client" under TMPDIR or "/tmp", and the platform
 * name "linux".
 */
#include <cstdlib>

#include "computer_companion/companion.hpp"

namespace corvanta::computer_companion {

std::filesystem::path fallback_folder() {
  const char* temporary = std::getenv("TMPDIR");
  std::filesystem::path folder = temporary && *temporary ? temporary : "/tmp";
  return folder / "io.corvanta.client";
}

std::string_view platform_name() { return "linux"; }

}  // namespace corvanta::computer_companion
