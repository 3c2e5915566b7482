#include "permissions.hpp"

#include <cstdlib>
#include <mutex>
#include <optional>

namespace computer_use {

namespace {

bool wayland_session() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return (wayland && *wayland) || (type && std::string_view(type) == "wayland");
}

}  // namespace

namespace {

void check_display(Desktop& desktop, Permissions& permissions, json& details) {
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
}

// What the last full check found of accessibility: its answer and the facts behind it.
struct KnownAccessibility {
  bool accessibility = false;
  json details = json::object();
};
std::mutex known_mutex;
std::optional<KnownAccessibility> known;

Permissions check(Desktop& desktop) {
  Permissions permissions;
  json details = json::object();
  check_display(desktop, permissions, details);

  KnownAccessibility found;
  a11y::SessionStatus session = desktop.session_status();
  found.details["toolkitAccessibility"] = session.toolkits_enabled;
  found.details["screenReader"] = session.screen_reader;
  if (auto bus = desktop.bus_if_any()) {
    auto apps = a11y::applications(*bus, Clock::now() + std::chrono::seconds(3));
    found.details["accessibleApplications"] = apps.size();
    found.details["accessibilityBus"] = true;
    // Toolkits that expose their trees whatever the setting (GTK) count as accessibility on.
    found.accessibility = session.toolkits_enabled || session.screen_reader || !apps.empty();
  } else {
    found.details["accessibilityBus"] = false;
  }
  permissions.accessibility = found.accessibility;
  details.update(found.details);
  permissions.details = std::move(details);
  std::lock_guard lock(known_mutex);
  known = std::move(found);
  return permissions;
}

// The client asks before every command; a check this young is still the truth. Only a check
// that found everything usable is reused, so that a desktop coming up is seen at once.
constexpr auto kReuseFor = std::chrono::seconds(2);

}  // namespace

Permissions check_permissions(Desktop& desktop) {
  static std::mutex mutex;
  static std::optional<std::pair<Clock::time_point, Permissions>> last;
  std::lock_guard lock(mutex);
  auto now = Clock::now();
  if (last && now - last->first < kReuseFor) return last->second;
  Permissions permissions = check(desktop);
  if (permissions.accessibility && permissions.screen_recording)
    last.emplace(now, permissions);
  else
    last.reset();
  return permissions;
}

Permissions display_permissions(Desktop& desktop) {
  Permissions permissions;
  json details = json::object();
  check_display(desktop, permissions, details);
  {
    std::lock_guard lock(known_mutex);
    if (known) {
      permissions.accessibility = known->accessibility;
      details.update(known->details);
    }
    details["accessibilityChecked"] = known.has_value();
  }
  permissions.details = std::move(details);
  return permissions;
}

}  // namespace computer_use
