#include <gio/gdesktopappinfo.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>
#include <string>

#include "computer_launch.hpp"
#include "computer_launch_platform.hpp"

namespace corvanta::computer_launch {

namespace {

namespace fs = std::filesystem;

// Desktop ids that Debian, Ubuntu, Fedora and their desktops ship for what the companion never
// touches, lower case. The 25 names only carry macOS bundle ids and bare program names, which no
// Linux desktop id matches. Terminals are also caught by their desktop entry (see
// installed_terminal); listing them here keeps them blocked before they are installed.
constexpr std::string_view linux_blocked[] = {
    // Terminals.
    "org.gnome.terminal", "org.gnome.console", "kgx", "org.gnome.ptyxis", "org.gnome.ptyxis.devel",
    "app.devsuite.ptyxis", "org.kde.konsole", "org.kde.yakuake", "yakuake", "xfce4-terminal", "org.xfce.terminal",
    "com.gexperts.tilix", "tilix", "io.elementary.terminal", "lxterminal", "qterminal", "qterminal_drop",
    "terminator", "guake", "tilda", "mate-terminal", "debian-xterm", "debian-uxterm", "uxterm", "lxterm",
    "koi8rxterm", "urxvt", "urxvtc", "rxvt-unicode", "foot", "footclient", "foot-server", "org.codeberg.dnkl.foot",
    "org.codeberg.dnkl.footclient", "org.codeberg.dnkl.foot-server", "org.wezfurlong.wezterm",
    "com.mitchellh.ghostty", "kitty-open", "terminology", "sakura", "roxterm", "cool-retro-term", "deepin-terminal",
    "com.system76.cosmicterm", "com.raggesilver.blackbox", "org.contourterminal.contour", "eterm", "mlterm",
    "pterm", "hyper", "tabby", "dev.warp.warp", "byobu",
    // Keyrings, password and key managers.
    "org.gnome.seahorse.application", "gcr-prompter", "org.keepassxc.keepassxc", "keepassxc", "keepass2",
    "org.kde.kwalletmanager5", "kwalletmanager5", "org.kde.kwalletmanager", "kwalletmanager",
    "com.bitwarden.desktop", "bitwarden", "org.gnome.world.secrets", "org.gnome.passwordsafe", "1password",
    "enpass", "keeweb", "qtpass", "pwsafe", "org.kde.kleopatra", "kleopatra", "gpa",
    "com.belmoussaoui.authenticator", "org.kde.keysmith",
    // System settings.
    "org.gnome.settings", "systemsettings", "org.kde.systemsettings", "xfce-settings-manager",
    "org.xfce.settings.manager", "cinnamon-settings", "mate-control-center", "lxqt-config",
    "budgie-control-center", "io.elementary.settings", "io.elementary.switchboard", "unity-control-center",
    "com.system76.cosmicsettings", "dde-control-center",
    // Login greeters and screen lockers.
    "lightdm-gtk-greeter", "slick-greeter", "unity-greeter", "lightdm-kde-greeter", "lightdm-webkit2-greeter",
    "web-greeter", "nody-greeter", "io.elementary.greeter", "pantheon-greeter", "sddm-greeter", "sddm-greeter-qt6",
    "kscreenlocker_greet", "light-locker", "xscreensaver", "gnome-screensaver", "mate-screensaver",
    "cinnamon-screensaver", "xfce4-screensaver", "xsecurelock",
    // Authentication agents and passphrase prompts.
    "polkit-gnome-authentication-agent-1", "org.kde.polkit-kde-authentication-agent-1",
    "polkit-kde-authentication-agent-1", "polkit-mate-authentication-agent-1", "lxpolkit",
    "lxqt-policykit-agent", "xfce-polkit", "ssh-askpass", "gnome-ssh-askpass", "ksshaskpass",
    "org.kde.ksshaskpass", "x11-ssh-askpass", "pinentry", "pinentry-gtk-2", "pinentry-gnome3", "pinentry-qt",
    "kdesu", "lxqt-sudo",
};

constexpr std::string_view desktop_suffix = ".desktop";

bool has_category(GDesktopAppInfo* info, std::string_view wanted) {
  const char* categories = g_desktop_app_info_get_categories(info);
  std::string_view rest = categories ? categories : "";
  while (!rest.empty()) {
    auto end = rest.find(';');
    if (rest.substr(0, end) == wanted) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace

// GLib's launcher finds the application by its desktop-file id, which has the bundle-id form.
// An absolute path, so nothing on PATH can stand in for it.
// "--" keeps an id that begins with '-' from being read as one of the launcher's options.
Launcher platform_launcher() { return Launcher{"/usr/bin/gtk-launch", {"--"}, std::chrono::seconds(10)}; }

std::span<const std::string_view> platform_blocked_names() { return linux_blocked; }

bool ids_hold_a_dot() { return false; }

bool installed_terminal(std::span<const std::string> keys) {
  // Ids are matched without regard to case, which GIO's lookup does not do: the applications
  // folders are searched by file name, and only the entries found are read, through GIO, so
  // its precedence between folders, hidden entries and TryExec hold as for every launch.
  std::vector<fs::path> roots{fs::path(g_get_user_data_dir()) / "applications"};
  for (const char* const* dir = g_get_system_data_dirs(); *dir; ++dir) roots.push_back(fs::path(*dir) / "applications");
  std::set<std::string> ids;
  for (const auto& root : roots) {
    std::error_code ec;
    fs::recursive_directory_iterator entry(root, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && entry != end; entry.increment(ec)) {
      std::string id = entry->path().lexically_relative(root).string();
      if (!id.ends_with(desktop_suffix)) continue;
      std::replace(id.begin(), id.end(), '/', '-');
      std::string key = folded_name(std::string_view(id).substr(0, id.size() - desktop_suffix.size()));
      if (std::find(keys.begin(), keys.end(), key) != keys.end()) ids.insert(id);
    }
  }
  for (const auto& id : ids) {
    std::unique_ptr<GDesktopAppInfo, decltype(&g_object_unref)> info(g_desktop_app_info_new(id.c_str()), g_object_unref);
    if (info && (has_category(info.get(), "TerminalEmulator") || g_desktop_app_info_get_boolean(info.get(), "Terminal"))) {
      return true;
    }
  }
  return false;
}

}  // namespace corvanta::computer_launch
