#include "computer_companion/helper_folder.hpp"

#include <cstdlib>

#include "build_settings.hpp"

namespace corvanta::computer_companion {

std::optional<std::filesystem::path> helper_folder(std::string_view profile, const char* test_folder) {
  if (profile != "development" || !test_folder || !*test_folder) return std::nullopt;
  return std::filesystem::path(test_folder);
}

std::optional<std::filesystem::path> helper_folder() {
  return helper_folder(build_settings::profile, std::getenv(test_helper_folder_variable));
}

}  // namespace corvanta::computer_companion
