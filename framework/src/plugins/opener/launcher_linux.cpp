#include <glib.h>

#include <cstdlib>

#include "plugins/opener/launcher.hpp"

namespace framework::opener {

Result<std::vector<std::string>> command_for(const UrlParts& parts, const std::string& url,
                                             const std::optional<std::string>& with) {
  // System Settings panes exist only on macOS; nothing on this desktop understands the scheme.
  if (parts.scheme == "x-apple.systempreferences") return Error{"System Settings links can only be opened on macOS."};
  if (with) {
    // "Google Chrome" runs as google-chrome here.
    std::string program;
    for (char c : *with) program += c == ' ' ? '-' : char(g_ascii_tolower(c));
    return std::vector<std::string>{program, url};
  }
  const char* configured = std::getenv("FRAMEWORK_OPENER");
  return std::vector<std::string>{configured && *configured ? configured : "xdg-open", url};
}

Status open_url(const UrlParts& parts, const std::string& url, const std::optional<std::string>& with) {
  auto command = command_for(parts, url, with);
  if (!command) return Error{command.error()};
  std::vector<char*> argv;
  for (auto& arg : command.value()) argv.push_back(arg.data());
  argv.push_back(nullptr);
  GError* error = nullptr;
  // No shell: the URL is one argument. The child is reaped by GLib.
  if (!g_spawn_async(nullptr, argv.data(), nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL), nullptr,
                     nullptr, nullptr, &error)) {
    std::string message = "Failed to open " + url + ": " + (error ? error->message : "unknown error");
    if (error) g_error_free(error);
    return Error{message};
  }
  return success();
}

}  // namespace framework::opener
