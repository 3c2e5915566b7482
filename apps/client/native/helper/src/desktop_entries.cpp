/*
 * Keeps a sorted cache of the installed applications read through GIO, reloaded at most every five
 * seconds by refresh, which find and match call under mutex_. match turns a running application's
 * identity into a desktop entry by trying its GTK id, then its WM class and instance, then its
 * executables, and returns the first entry found. process_executables supplies those executables
 * from /proc.
 */
#include "desktop_entries.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "ascii.hpp"

namespace computer_use {

namespace {

constexpr auto kReloadAfter = std::chrono::seconds(5);

// An empty left side never matches, so an entry without a StartupWMClass is never matched by an
// empty WM class; the comparison ignores case.
bool same(const std::string& a, const std::string& b) { return !a.empty() && lowered(a) == lowered(b); }

std::string without_suffix(std::string id) {
  constexpr std::string_view suffix = ".desktop";
  // Only an id longer than the suffix is trimmed: "a.desktop" becomes "a", and ".desktop" alone
  // stays as it is.
  if (id.size() > suffix.size() && id.ends_with(suffix)) id.resize(id.size() - suffix.size());
  return id;
}

std::string base_name(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

// Must be called with mutex_ held. An empty list is reloaded on every call, because the age check
// applies only once something is loaded.
void DesktopEntries::refresh() {
  auto now = std::chrono::steady_clock::now();
  if (!entries_.empty() && now - loaded_at_ < kReloadAfter) return;
  std::vector<DesktopEntry> entries;
  GList* all = g_app_info_get_all();
  for (GList* item = all; item; item = item->next) {
    if (!G_IS_DESKTOP_APP_INFO(item->data)) continue;
    auto* info = G_DESKTOP_APP_INFO(item->data);
    DesktopEntry entry;
    const char* id = g_app_info_get_id(G_APP_INFO(info));
    if (!id) continue;
    entry.id = without_suffix(id);
    if (const char* name = g_app_info_get_name(G_APP_INFO(info))) entry.name = name;
    if (const char* wm_class = g_desktop_app_info_get_startup_wm_class(info)) entry.startup_wm_class = wm_class;
    if (const char* executable = g_app_info_get_executable(G_APP_INFO(info))) entry.executable = base_name(executable);
    if (const char* categories = g_desktop_app_info_get_categories(info)) entry.categories = categories;
    entries.push_back(std::move(entry));
  }
  // The list and every GAppInfo in it are released here; entries keep only copied strings.
  g_list_free_full(all, g_object_unref);
  // Sorting by id makes the first-match scans in find and match settle a tie in the same way each
  // time.
  std::sort(entries.begin(), entries.end(), [](const DesktopEntry& a, const DesktopEntry& b) { return a.id < b.id; });
  entries_ = std::move(entries);
  loaded_at_ = now;
}

std::optional<DesktopEntry> DesktopEntries::find(const std::string& id) {
  std::lock_guard lock(mutex_);
  refresh();
  std::string wanted = without_suffix(id);
  for (const auto& entry : entries_)
    if (same(entry.id, wanted)) return entry;
  return std::nullopt;
}

std::optional<DesktopEntry> DesktopEntries::match(const AppIdentity& app) {
  std::lock_guard lock(mutex_);
  refresh();
  auto first = [&](auto&& accepts) -> std::optional<DesktopEntry> {
    for (const auto& entry : entries_)
      if (accepts(entry)) return entry;
    return std::nullopt;
  };
  if (!app.gtk_application_id.empty())
    if (auto found = first([&](const DesktopEntry& e) { return same(e.id, app.gtk_application_id); })) return found;
  for (const std::string* wm : {&app.wm_class, &app.wm_instance})
    if (auto found = first([&](const DesktopEntry& e) { return same(e.startup_wm_class, *wm); })) return found;
  for (const std::string* wm : {&app.wm_instance, &app.wm_class})
    if (auto found = first([&](const DesktopEntry& e) { return same(e.id, *wm); })) return found;
  // An application that names itself is not taken for another that runs the same program
  // (a Python application for Python's own entry).
  if (!app.gtk_application_id.empty()) return std::nullopt;
  for (const std::string& executable : app.executables)
    if (auto found = first([&](const DesktopEntry& e) { return e.executable == executable && !executable.empty(); }))
      return found;
  return std::nullopt;
}

std::vector<std::string> process_executables(long long pid) {
  std::vector<std::string> names;
  if (pid <= 0) return names;
  std::error_code ec;
  std::string proc = "/proc/" + std::to_string(pid);
  // The error code keeps an unreadable link, such as another user's process, from throwing; that
  // name is just left out.
  auto image = std::filesystem::read_symlink(proc + "/exe", ec);
  if (!ec) names.push_back(image.filename().string());
  std::ifstream cmdline(proc + "/cmdline", std::ios::binary);
  std::string argv0;
  // /proc cmdline separates arguments with NUL bytes, so the first getline is argv[0]; its base
  // name is added only if it differs from the image.
  if (std::getline(cmdline, argv0, '\0') && !argv0.empty()) {
    std::string name = base_name(argv0);
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

}  // namespace computer_use
