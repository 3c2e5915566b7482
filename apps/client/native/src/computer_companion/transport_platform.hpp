#pragma once
// What the helper transport asks of the platform.

#include <filesystem>
#include <framework/result.hpp>

namespace corvanta::computer_companion::transport {

// The path of the running executable.
framework::Result<std::filesystem::path> running_executable();

}  // namespace corvanta::computer_companion::transport
