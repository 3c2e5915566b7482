/*
 * Builds the native-messaging host manifest and installs it so that it replaces the old one in one
 * step. write_host_manifest creates the manifest folder and gets from manifest_text the JSON that
 * names the running executable. It writes that text to a ".tmp" sibling and renames it over the
 * target, so a reader finds either the previous file or the complete new one.
 */
#include "browser_bridge/manifest.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <system_error>

#include "browser_bridge/paths.hpp"
#include "browser_bridge/socket.hpp"

namespace corvanta::browser_bridge {

framework::Result<std::string> manifest_text(const std::filesystem::path& executable) {
  // nlohmann::json stores object keys sorted, so they come out alphabetically whatever order they
  // are written in here.
  nlohmann::json manifest = {
      {"allowed_origins", nlohmann::json::array({ALLOWED_ORIGIN})},
      {"description", "Corvanta desktop browser pairing"},
      {"name", HOST_NAME},
      {"path", executable.string()},
      {"type", "stdio"},
  };
  try {
    // Indents by two spaces. dump throws only on text that is not valid UTF-8, such as an
    // executable path with invalid bytes.
    return manifest.dump(2);
  } catch (const nlohmann::json::exception& error) {
    return framework::Error{std::string("Host manifest unavailable: ") + error.what()};
  }
}

framework::Status write_host_manifest(const std::filesystem::path& home) {
  auto folder = manifest_folder(home);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return framework::Error{"Cannot create " + folder.string() + ": " + error.message()};

  auto executable = executable_path();
  if (!executable) return framework::Error{executable.error()};
  auto text = manifest_text(executable.value());
  if (!text) return framework::Error{text.error()};

  auto target = folder / MANIFEST_NAME;
  auto temporary = folder / (std::string(MANIFEST_NAME) + ".tmp");
  // O_TRUNC discards a temporary left by an earlier failed attempt; the 0666 mode is narrowed by
  // the process umask.
  UniqueFd file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!file) return system_error("open host manifest");
  const std::string& bytes = text.value();
  std::size_t written = 0;
  // Partial writes advance `written` and EINTR retries, until every byte is written or an error is
  // returned.
  while (written < bytes.size()) {
    ssize_t n = ::write(file.get(), bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return system_error("write host manifest");
    written += static_cast<std::size_t>(n);
  }
  // release() hands the descriptor over so UniqueFd does not close it a second time; a failing
  // close can report a deferred write error, so it is checked.
  if (::close(file.release()) != 0) return system_error("close host manifest");
  // The temporary file sits in the same folder, so rename replaces the target in one step.
  if (std::rename(temporary.c_str(), target.c_str()) != 0) return system_error("rename host manifest");
  return framework::success();
}

}  // namespace corvanta::browser_bridge
