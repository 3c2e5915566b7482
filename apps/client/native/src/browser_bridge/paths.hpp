#pragma once
// Where My Browser keeps its files, found from the environment: the per-user support folder with
// the bridge socket under HOME, and Chrome's folder of native-messaging host manifests where
// Chrome looks for them. The folders differ by platform (paths_linux.cpp).

#include <filesystem>
#include <framework/result.hpp>

namespace corvanta::browser_bridge {

inline constexpr const char* SOCKET_NAME = "chrome.sock";
inline constexpr const char* MANIFEST_NAME = "io.corvanta.browser.json";

// HOME, or "Home directory unavailable" when it is not set. An empty HOME is taken as it is.
framework::Result<std::filesystem::path> home();

// The support folder: HOME joined with the platform's application-support folder.
framework::Result<std::filesystem::path> base();

std::filesystem::path socket_path(const std::filesystem::path& support_folder);

// Chrome's NativeMessagingHosts folder, found as Chrome finds its own user data folder.
std::filesystem::path manifest_folder(const std::filesystem::path& home);

// The absolute path of the running executable, as the operating system reports it.
framework::Result<std::filesystem::path> executable_path();

namespace platform {
// Relative to HOME.
std::filesystem::path support_folder();
std::filesystem::path manifest_folder(const std::filesystem::path& home);
}  // namespace platform

}  // namespace corvanta::browser_bridge
