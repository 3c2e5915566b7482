#pragma once
// The platform's message and save dialogs. Main thread; the answer comes later, once.

#include <framework/app.hpp>

#include <functional>
#include <optional>
#include <string>

namespace framework::dialog {

struct MessageRequest {
  std::string message, title, kind;  // kind: "info", "warning" or "error"
  bool cancel = false;               // OK and Cancel instead of OK alone
};

struct SaveRequest {
  std::optional<std::string> title, default_path;
};

void show_message(const AppHandle& app, const std::string& window, const MessageRequest& request,
                  std::function<void(bool ok)> answered);
void show_save(const AppHandle& app, const std::string& window, const SaveRequest& request,
               std::function<void(std::optional<std::string> path)> answered);

}  // namespace framework::dialog
