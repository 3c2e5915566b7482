#include "permissions.hpp"

#include <cstdlib>

namespace computer_use {

namespace {

bool wayland_session() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return (wayland && *wayland) || (type && std::string_view(type) == "wayland");
}

}  // namespace

Permissions check_permissions(Desktop& desktop) {
  Permissions permissions;
  json details = json::object();
  Answer failure;
  auto display = desktop.display(failure);
  if (display) {
    permissions.display_server = display->is_xwayland() || wayland_session() ? "xwayland" : "x11";
    permissions.screen_recording = display->has_composite();
    details["composite"] = display->has_composite();
    details["xtest"] = display->has_xtest();
    details["windowManager"] = x11::window_manager_present(*display);
  } else {
    // Under Wayland without XWayland nothing of the screen is readable: never a guess.
    permissions.display_server = wayland_session() ? "wayland" : "none";
    details["displayError"] = failure.message;
  }

  a11y::SessionStatus session = desktop.session_status();
  details["toolkitAccessibility"] = session.toolkits_enabled;
  details["screenReader"] = session.screen_reader;
  if (auto bus = desktop.bus_if_any()) {
    auto apps = a11y::applications(bus->connection(), Clock::now() + std::chrono::seconds(3));
    details["accessibleApplications"] = apps.size();
    details["accessibilityBus"] = true;
    // Toolkits that expose their trees whatever the setting (GTK) count as accessibility on.
    permissions.accessibility = session.toolkits_enabled || session.screen_reader || !apps.empty();
  } else {
    details["accessibilityBus"] = false;
  }
  permissions.details = std::move(details);
  return permissions;
}

}  // namespace computer_use
