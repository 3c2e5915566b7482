#pragma once
// The Chrome native-messaging host manifest that registers this executable as the host of the
// product's extension. It is written at every start of the bridge, so it always names the
// executable that ran last.

#include <filesystem>
#include <framework/result.hpp>
#include <string>

namespace corvanta::browser_bridge {

inline constexpr const char* ALLOWED_ORIGIN = "chrome-extension://kcbnhafolgmejpdiabkhnlecgfomjpdb/";
inline constexpr const char* HOST_NAME = "io.corvanta.browser";

// The manifest's text: pretty-printed, keys in sorted order, no newline at the end.
framework::Result<std::string> manifest_text(const std::filesystem::path& executable);

// Creates Chrome's manifest folder under `home` with its parents, writes the manifest naming the
// running executable to the ".tmp" sibling and renames it over the manifest.
framework::Status write_host_manifest(const std::filesystem::path& home);

}  // namespace corvanta::browser_bridge
