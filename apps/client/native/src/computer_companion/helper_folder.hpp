#pragma once
// Where the companion looks for the computer-use helper: beside the running executable, except
// that a development build honours CORVANTA_TEST_HELPER_DIR, the folder in which the tests keep the
// helper stand-in. A release build never reads the variable, so nothing in its environment can
// put another program in the helper's place. Pure functions; any thread.

#include <filesystem>
#include <optional>
#include <string_view>

namespace corvanta::computer_companion {

inline constexpr const char* test_helper_folder_variable = "CORVANTA_TEST_HELPER_DIR";

// The folder for a build of `profile`, given the variable's value (null when it is unset);
// nothing means the running executable's own folder.
std::optional<std::filesystem::path> helper_folder(std::string_view profile, const char* test_folder);

// The same for this build and this process's environment.
std::optional<std::filesystem::path> helper_folder();

}  // namespace corvanta::computer_companion
