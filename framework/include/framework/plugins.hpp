#pragma once
// The services a page may call, each a Plugin for Builder::plugin. Their commands are reached as
// "plugin:<service>|<command>" and pass the command authority first; the URL services decide
// with the allow-list that travels with the call. Bodies and file bytes stream over the
// ipc://localhost scheme, which the authority checks the same way.

#include <framework/plugin.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace framework::plugins {

// "open_url": opens a URL with the default application (xdg-open; the environment variable
// FRAMEWORK_OPENER names another program) or with an application its allow-list entry names.
std::unique_ptr<Plugin> opener();

// "get_current" and the event "deep-link://new-url": the URLs of the configured schemes that the
// application was opened with, and every later one a second launch hands over. At start it
// registers the schemes with the desktop (XDG_DATA_HOME/applications and the default handler).
std::unique_ptr<Plugin> deep_link();

// "fetch", "fetch_send", "fetch_read_body", "fetch_cancel", "fetch_cancel_body" on libcurl.
// "fetch_read_body" answers the next piece of the response body as bytes (a json::binary value,
// which the command channel hands to the page as a Uint8Array), null at the end.
std::unique_ptr<Plugin> http();

// "platform".
std::unique_ptr<Plugin> os();

// Answers that stand in for the user in tests: a hook returns nothing to show the real dialog.
struct DialogAnswers {
  std::function<std::optional<bool>(const std::string& message)> message;
  std::function<std::optional<std::optional<std::string>>(const std::optional<std::string>& default_path)> save;
};

// "message" and "save"; the path a save dialog returns becomes writable by the page.
std::unique_ptr<Plugin> dialog(DialogAnswers answers = {});

// "open" (for writing a path the save dialog returned) and "write" (bytes over the ipc scheme).
std::unique_ptr<Plugin> fs();

// "get_item" and "set_item" over the Secret Service; every key is filed under a fixed prefix.
std::unique_ptr<Plugin> secure_storage();

}  // namespace framework::plugins
