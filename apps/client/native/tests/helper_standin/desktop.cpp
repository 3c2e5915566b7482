/*
 * Answers the informational commands of the simulated desktop and routes the rest. handle
 * dispatches on the command name and serves queries directly from windows_, frontmost_pid_ and the
 * pointer position. It then checks the targeted commands against the permissions in Controls
 * before handing them to the look and action methods. Windows become JSON through item and
 * frame_value, and numbers go through number_value. find_window resolves a request to one window
 * by several keys, tried in a fixed order.
 */
#include "desktop.hpp"

#include <sys/utsname.h>
#include <unistd.h>

#include "json_read.hpp"

namespace standin {

using nlohmann::json;

namespace {

// Maps Granted to true and Missing to false; Unknown falls out of the switch and becomes JSON
// null.
json permission_value(Permission permission) {
  switch (permission) {
    case Permission::Granted:
      return true;
    case Permission::Missing:
      return false;
    case Permission::Unknown:
      break;
  }
  return nullptr;
}

// Reports the kernel's machine name, with "aarch64" renamed "arm64", and "unknown" if uname fails.
std::string machine_arch() {
  utsname name{};
  if (uname(&name) != 0) return "unknown";
  std::string machine = name.machine;
  return machine == "aarch64" ? "arm64" : machine;
}

}  // namespace

// Truncates to an integer and compares it back: 900.0 becomes the integer 900, while 12.5 stays a
// float.
json number_value(double value) {
  auto whole = static_cast<std::int64_t>(value);
  return static_cast<double>(whole) == value ? json(whole) : json(value);
}

namespace {

json frame_value(const Frame& frame) {
  return {{"h", number_value(frame.h)},
          {"w", number_value(frame.w)},
          {"x", number_value(frame.x)},
          {"y", number_value(frame.y)}};
}

// Half-open test: the left and top edges are inside, the right and bottom edges outside. For frame
// {40, 60, 900, 600}, (40, 60) is inside but (940, 60) is not.
bool contains(const Frame& frame, double x, double y) {
  return x >= frame.x && y >= frame.y && x < frame.x + frame.w && y < frame.y + frame.h;
}

}  // namespace

// Frames are listed as x, y, w, h. The initial frontmost pid is the second window's, so that
// application starts active.
Desktop::Desktop()
    : windows_{
          {4101, 2101, "Finder", "com.apple.finder", "Downloads", {40, 60, 900, 600}, "Invoice.pdf\nNotes.txt"},
          {4102, 2102, "TextEdit", "com.apple.TextEdit", "Untitled", {100, 200, 800, 600}, "Hello from the stand-in."},
          {4103, 2103, "Safari", "com.apple.Safari", "Corvanta", {0, 25, 1440, 875}, "Corvanta workspace"},
          {4104, 2104, "Terminal", "com.apple.Terminal", "bash", {300, 300, 700, 450}, "$ "},
          {4105, 2105, "Notes", "com.apple.Notes", "Notes", {200, 100, 1000, 700}, "Groceries"},
      },
      frontmost_pid_(4102) {}

// The informational commands are answered before any permission check, so they still work with
// both permissions missing.
Answer Desktop::handle(const std::string& cmd, const json& request, const Controls& controls) {
  if (cmd == "diagnostics") return diagnostics(controls);
  if (cmd == "checkPermissions") return check_permissions(controls);
  if (cmd == "listApps") return list_apps();
  if (cmd == "listRoots") return list_roots(request, false);
  if (cmd == "listWindows") return list_roots(request, true);
  if (cmd == "getFrontmost") return frontmost(false);
  if (cmd == "focusedElement") return frontmost(true);
  if (cmd == "getMousePosition")
    return Answer::success({{"x", number_value(pointer_x_)}, {"y", number_value(pointer_y_)}});
  if (cmd == "getUserContext") return user_context();
  if (cmd == "hitTest") return hit_test(request);
  if (cmd == "openBrowserLocation") return open_browser_location(request);

  // look and screenshot need Screen Recording; every other targeted command needs Accessibility.
  // Only Missing blocks a command; Unknown lets it through.
  bool needs_accessibility = cmd != "look" && cmd != "screenshot";
  static const char* const targeted[] = {"look",         "screenshot",    "act",         "actBatch",
                                         "axReadText",   "atspiReadText", "uiaReadText", "axWaitFor",
                                         "atspiWaitFor", "uiaWaitFor",    "focusWindow"};
  bool known = false;
  for (const char* name : targeted) known = known || cmd == name;
  // A name outside both lists is rejected before the permission checks, so an unknown command
  // never reports a missing permission.
  if (!known) return Answer::failure("unknown_command", "The stand-in helper does not know the command '" + cmd + "'.");
  if (needs_accessibility && controls.accessibility == Permission::Missing)
    return Answer::failure("accessibility_missing", "Accessibility permission is missing.");
  if (!needs_accessibility && controls.screen_recording == Permission::Missing)
    return Answer::failure("screen_recording_missing", "Screen Recording permission is missing.");

  if (cmd == "look") return look(request, true, controls);
  if (cmd == "screenshot") return look(request, false, controls);
  if (cmd == "act") return act(request, request);
  if (cmd == "actBatch") return act_batch(request);
  if (cmd == "focusWindow") return focus_window(request);
  // The three *ReadText commands end here; the only known names left are the three *WaitFor
  // commands.
  if (cmd.ends_with("ReadText")) return read_text(request);
  return wait_for(request);
}

Answer Desktop::diagnostics(const Controls& controls) const {
  return Answer::success({
      {"accessibility", permission_value(controls.accessibility)},
      {"arch", machine_arch()},
      {"architectureVersion", 3},
      {"helper", "ternix-computer-use-bridge stand-in"},
      {"invariants", {"one-request-per-connection", "look-ids-name-one-observation", "targets-in-image-pixels"}},
      {"pid", static_cast<std::int64_t>(getpid())},
      {"protocolVersion", controls.protocol_version},
      {"screenRecording", permission_value(controls.screen_recording)},
      {"screenRecordingCapturable", permission_value(controls.screen_recording)},
      {"version", "0.0.0-standin"},
  });
}

Answer Desktop::check_permissions(const Controls& controls) const {
  json result = {{"accessibility", permission_value(controls.accessibility)},
                 {"screenRecording", permission_value(controls.screen_recording)}};
  // Unlike diagnostics, which always send screenRecordingCapturable (null when unknown), this
  // answer omits it when the permission is Unknown.
  if (controls.screen_recording != Permission::Unknown)
    result["screenRecordingCapturable"] = permission_value(controls.screen_recording);
  return Answer::success(result);
}

Answer Desktop::list_apps() const {
  json apps = json::array();
  // One entry per window; "active" is true for the application whose pid is frontmost.
  for (const auto& window : windows_)
    apps.push_back({{"active", window.pid == frontmost_pid_},
                    {"appName", window.app_name},
                    {"bundleId", window.bundle_id},
                    {"pid", window.pid}});
  return Answer::success({{"apps", apps}});
}

// The refs are built from the pid and window id; find_window matches them back by building the
// same prefixed text.
json Desktop::item(const Window& window) const {
  return {{"appName", window.app_name},
          {"bundleId", window.bundle_id},
          {"framePoints", frame_value(window.frame)},
          {"pid", window.pid},
          {"rootRef", "ax-app-" + std::to_string(window.pid)},
          {"title", window.title},
          {"windowId", window.window_id},
          {"windowRef", "ax-win-" + std::to_string(window.window_id)}};
}

// "listWindows" answers a bare array and "listRoots" an object, so clients meet both shapes.
Answer Desktop::list_roots(const json& request, bool as_array) const {
  // Without a "pid" member, every window is listed; an unknown pid gives an empty list rather than
  // an error.
  auto pid = integer_member(request, "pid");
  json roots = json::array();
  for (const auto& window : windows_)
    if (!pid || *pid == window.pid) roots.push_back(item(window));
  if (as_array) return Answer::success(roots);
  return Answer::success({{"roots", roots}});
}

// The first window with the frontmost pid answers; focusedElement adds a text-area element holding
// that window's text.
Answer Desktop::frontmost(bool with_element) const {
  for (const auto& window : windows_) {
    if (window.pid != frontmost_pid_) continue;
    auto result = item(window);
    if (with_element) result["element"] = {{"ref", "focused"}, {"role", "textArea"}, {"value", window.text}};
    return Answer::success(result);
  }
  return Answer::failure("target_not_found", "No application is frontmost.");
}

// The loop keeps the last window with the frontmost pid. The screen description is fixed at 1440
// by 900 points at scale 2.
Answer Desktop::user_context() const {
  json front = nullptr;
  for (const auto& window : windows_)
    if (window.pid == frontmost_pid_)
      front = {{"appName", window.app_name}, {"bundleId", window.bundle_id}, {"pid", window.pid}};
  return Answer::success({{"frontmostApp", front},
                          {"locale", "en_US"},
                          {"screens", {{{"frame", frame_value({0, 0, 1440, 900})}, {"scale", 2}}}},
                          {"timeZone", "UTC"}});
}

Answer Desktop::hit_test(const json& request) const {
  auto x = number_member(request, "x");
  auto y = number_member(request, "y");
  if (!x || !y) return Answer::failure("invalid_arguments", "hitTest needs the numbers x and y.");
  // The first window containing the point wins, unless a later one containing it belongs to the
  // frontmost application. For example, (150, 250) lies in Finder, TextEdit and Safari: Finder is
  // found first, then TextEdit replaces it because it is frontmost.
  const Window* hit = nullptr;
  for (const auto& window : windows_)
    if (contains(window.frame, *x, *y) && (!hit || window.pid == frontmost_pid_)) hit = &window;
  return Answer::success({{"hit", hit ? item(*hit) : json(nullptr)}});
}

Answer Desktop::open_browser_location(const json& request) const {
  auto url = text_member(request, "url");
  // Only the scheme prefix is checked; nothing is opened, and the url is echoed back.
  if (!url || !(url->starts_with("https://") || url->starts_with("http://")))
    return Answer::failure("invalid_arguments", "openBrowserLocation needs an http or https url.");
  return Answer::success({{"opened", true}, {"url", *url}});
}

// Keys are tried in order: windowId, windowRef, rootRef, lookId, pid. A key that is present but
// matches nothing falls through to the next key. lookId resolves through looks_, so an evicted
// look no longer finds its window.
const Window* Desktop::find_window(const json& request) const {
  if (auto id = integer_member(request, "windowId"))
    for (const auto& window : windows_)
      if (window.window_id == *id) return &window;
  if (auto ref = text_member(request, "windowRef"))
    for (const auto& window : windows_)
      if (*ref == "ax-win-" + std::to_string(window.window_id)) return &window;
  if (auto ref = text_member(request, "rootRef"))
    for (const auto& window : windows_)
      if (*ref == "ax-app-" + std::to_string(window.pid)) return &window;
  if (auto id = text_member(request, "lookId"))
    if (auto look = looks_.find(*id); look != looks_.end())
      for (const auto& window : windows_)
        if (window.window_id == look->second.window_id) return &window;
  if (auto pid = integer_member(request, "pid"))
    for (const auto& window : windows_)
      if (window.pid == *pid) return &window;
  return nullptr;
}

// Reuses the const search; casting away const is sound here because windows_ belongs to this
// non-const object.
Window* Desktop::find_window(const json& request) {
  return const_cast<Window*>(static_cast<const Desktop*>(this)->find_window(request));
}

}  // namespace standin
