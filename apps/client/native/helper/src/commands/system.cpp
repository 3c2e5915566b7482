// diagnostics, checkPermissions, getUserContext, getMousePosition, openBrowserLocation.
#include <gio/gio.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <xcb/randr.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "commands/commands.hpp"
#include "json_read.hpp"
#include "permissions.hpp"
#include "x11/input.hpp"

namespace computer_use {

namespace {

std::string machine_arch() {
  utsname name{};
  if (uname(&name) != 0) return "unknown";
  std::string machine = name.machine;
  return machine == "aarch64" ? "arm64" : machine;
}

json permission_fields(const Permissions& permissions) {
  return {{"accessibility", permissions.accessibility},
          {"displayServer", permissions.display_server},
          {"screenRecording", permissions.screen_recording},
          {"screenRecordingCapturable", permissions.screen_recording},
          {"details", permissions.details}};
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string time_zone() {
  std::string zone = environment("TZ");
  if (!zone.empty()) return zone.front() == ':' ? zone.substr(1) : zone;
  std::error_code ec;
  auto target = std::filesystem::read_symlink("/etc/localtime", ec).string();
  if (auto at = target.find("zoneinfo/"); !ec && at != std::string::npos) return target.substr(at + 9);
  std::ifstream file("/etc/timezone");
  if (std::getline(file, zone) && !zone.empty()) return zone;
  return "UTC";
}

std::string locale_name() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string value = environment(name);
    value = value.substr(0, value.find_first_of(".@"));  // "C.UTF-8" is the C locale too
    if (!value.empty() && value != "C" && value != "POSIX") return value;
  }
  return "en_US";
}

json screens(x11::Display& display) {
  json list = json::array();
  if (display.has_randr()) {
    auto connection = display.connection();
    std::unique_ptr<xcb_randr_get_monitors_reply_t, decltype(&std::free)> monitors(
        xcb_randr_get_monitors_reply(connection, xcb_randr_get_monitors(connection, display.root(), 1), nullptr), &std::free);
    if (monitors) {
      for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem; xcb_randr_monitor_info_next(&it))
        list.push_back({{"frame", rect_json({it.data->x, it.data->y, it.data->width, it.data->height})},
                        {"primary", it.data->primary != 0},
                        {"scale", 1}});
    }
  }
  if (list.empty())
    list.push_back({{"frame", rect_json({0, 0, display.root_width(), display.root_height()})}, {"primary", true}, {"scale", 1}});
  return list;
}

}  // namespace

Answer diagnostics(const Request& request) {
  Permissions permissions = display_permissions(request.desktop);
  json result = permission_fields(permissions);
  result["arch"] = machine_arch();
  result["architectureVersion"] = architecture_version;
  result["helper"] = "ternix-computer-use-bridge";
  result["invariants"] = {"one-request-per-connection", "look-ids-name-one-observation", "targets-in-image-pixels"};
  result["lookLongSideLimit"] = look_long_side_limit;
  result["pid"] = static_cast<std::int64_t>(getpid());
  result["platform"] = "linux";
  result["protocolVersion"] = protocol_version;
  result["version"] = helper_version;
  return Answer::success(result);
}

Answer check_permissions(const Request& request) {
  return Answer::success(permission_fields(check_permissions(request.desktop)));
}

Answer user_context(const Request& request) {
  Answer failure;
  auto display = request.desktop.display(failure);
  if (!display) return failure;
  json frontmost = nullptr;
  for (const WindowFacts& window : request.desktop.windows(*display, false, request.deadline))
    if (window.active) frontmost = request.desktop.app_item(window.app);
  Permissions permissions = display_permissions(request.desktop);
  return Answer::success({{"desktop", environment("XDG_CURRENT_DESKTOP")},
                          {"displayServer", permissions.display_server},
                          {"frontmostApp", frontmost},
                          {"locale", locale_name()},
                          {"screens", screens(*display)},
                          {"timeZone", time_zone()}});
}

Answer mouse_position(const Request& request) {
  Answer failure;
  auto display = request.desktop.display(failure);
  if (!display) return failure;
  auto point = x11::Input(display).pointer();
  if (!point) return Answer::failure(codes::display_unavailable, "The pointer position cannot be read.");
  return Answer::success({{"x", point->first}, {"y", point->second}});
}

Answer open_browser_location(const Request& request) {
  auto url = text_member(request.args, "url");
  auto refuse = [] { return Answer::failure(codes::invalid_arguments, "openBrowserLocation needs an http or https \"url\"."); };
  if (!url) return refuse();
  for (unsigned char c : *url)
    if (c <= 0x20 || c == 0x7f) return refuse();
  std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(g_uri_parse(url->c_str(), G_URI_FLAGS_NONE, nullptr), &g_uri_unref);
  if (!uri) return refuse();
  std::string scheme = g_uri_get_scheme(uri.get());
  const char* host = g_uri_get_host(uri.get());
  if ((scheme != "http" && scheme != "https") || !host || !*host) return refuse();

  std::unique_ptr<GAppInfo, void (*)(gpointer)> browser(g_app_info_get_default_for_uri_scheme(scheme.c_str()),
                                                         g_object_unref);
  if (!browser) return Answer::failure(codes::no_default_browser, "This desktop has no default web browser.");
  GList uris{const_cast<char*>(url->c_str()), nullptr, nullptr};
  GError* error = nullptr;
  if (!g_app_info_launch_uris(browser.get(), &uris, nullptr, &error)) {
    std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    return Answer::failure(codes::internal_error, "The web browser could not be started: " + message);
  }
  return Answer::success({{"browser", g_app_info_get_name(browser.get())}, {"opened", true}, {"url", *url}});
}

}  // namespace computer_use
