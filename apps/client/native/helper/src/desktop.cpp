/*
 * Builds the helper's picture of the desktop in stages: windows() lists X client windows top
 * first, names each application through app_facts (a desktop entry or the window's own class and
 * id), and can then pair each window with an accessible frame by screen overlap in
 * match_accessible. resolve_window narrows the X listing to the named window before it asks
 * accessibility anything. item and element_item turn the facts into JSON, naming accessible
 * objects through refs_. The last match for each X window is kept in accessible_windows_, guarded
 * by accessible_mutex_ and read by remembered_accessible.
 */
#include "desktop.hpp"

#include <algorithm>
#include <map>

#include "ascii.hpp"
#include "json_read.hpp"

namespace computer_use {

namespace {

// Accessible windows are matched to X windows by where they lie; the title decides between
// windows of one application that overlap alike.
const a11y::Node* best_match(const x11::WindowInfo& window, const std::vector<a11y::Node>& frames) {
  // The frame with the largest overlap wins, and a frame with zero overlap is never chosen because
  // a new best needs more than zero. For example, two frames that each overlap by 500 go to the
  // one whose name equals the X title, as long as the current best is untitled.
  const a11y::Node* best = nullptr;
  long long best_overlap = 0;
  bool best_titled = false;
  for (const a11y::Node& frame : frames) {
    // Frames that report no extents cannot be placed, so they are skipped.
    if (!frame.extents) continue;
    long long overlap = frame.extents->intersection(window.frame).area();
    bool titled = !window.title.empty() && frame.name == window.title;
    if (overlap > best_overlap || (overlap == best_overlap && overlap > 0 && titled && !best_titled)) {
      best = &frame, best_overlap = overlap, best_titled = titled;
    }
  }
  return best;
}

}  // namespace

Desktop::Desktop(std::int64_t client_pid) : client_pid_(client_pid) {}

std::shared_ptr<x11::Display> Desktop::display(Answer& failure) {
  std::string error;
  auto display = displays_.get(error);
  if (!display) {
    failure = Answer::failure(codes::display_unavailable,
                              error + " The helper needs an X11 session, or XWayland under Wayland.");
    return nullptr;
  }
  // The capturer is handed the display on every successful call, not only when the display is
  // first opened.
  capturer_.prepare(display);
  return display;
}

std::shared_ptr<a11y::Bus> Desktop::bus(Answer& failure) {
  std::string error;
  auto bus = buses_.get(error);
  if (!bus) failure = Answer::failure(codes::accessibility_unavailable, error + " Turn accessibility on and try again.");
  return bus;
}

std::shared_ptr<a11y::Bus> Desktop::bus_if_any() {
  // The error text is dropped: callers treat a null bus as "no accessibility" and carry on without
  // it.
  std::string ignored;
  return buses_.get(ignored);
}

AppFacts Desktop::app_facts(const x11::WindowInfo& window) {
  // Executables come from /proc, so a process the helper cannot read simply has none.
  AppIdentity identity{window.gtk_application_id, window.wm_instance, window.wm_class, process_executables(window.pid)};
  AppFacts app{window.pid, {}, {}};
  if (auto entry = entries_.match(identity)) {
    app.bundle_id = entry->id;
    app.app_name = entry->name;
  }
  // Without a desktop entry the application is named by what it says of itself.
  if (app.bundle_id.empty()) {
    // Fallbacks in order: the GTK application id, then the WM instance in lower case, then the
    // executable. For example, with no entry, no GTK id and instance "Foo", the bundle id becomes
    // "foo".
    if (!window.gtk_application_id.empty())
      app.bundle_id = window.gtk_application_id;
    else if (!window.wm_instance.empty())
      app.bundle_id = lowered(window.wm_instance);
    else if (!identity.executables.empty())
      app.bundle_id = identity.executables.front();
  }
  if (app.app_name.empty()) {
    if (!window.wm_class.empty())
      app.app_name = window.wm_class;
    else if (!identity.executables.empty())
      app.app_name = identity.executables.front();
    else
      app.app_name = app.bundle_id;
  }
  return app;
}

void Desktop::match_accessible(const std::vector<WindowFacts*>& windows, a11y::Bus& bus, Clock::time_point deadline) {
  // One pid may own several accessible applications, so each pid maps to a vector.
  std::map<std::int64_t, std::vector<a11y::Application>> apps_by_pid;
  for (auto& app : a11y::applications(bus, deadline))
    if (app.pid > 0) apps_by_pid[app.pid].push_back(std::move(app));
  // The top-level elements of every application in question, asked all at once: one that does
  // not answer costs one call's time, not one for each.
  std::vector<a11y::ObjectRef> roots;
  // Roots are collected without duplicates; each root's children are found at the same index in
  // children, which is what at relies on below.
  for (WindowFacts* window : windows)
    if (auto apps = apps_by_pid.find(window->app.pid); apps != apps_by_pid.end())
      for (const auto& app : apps->second)
        if (std::find(roots.begin(), roots.end(), app.root) == roots.end()) roots.push_back(app.root);
  auto children = a11y::describe_children(bus, roots, deadline);
  for (WindowFacts* each : windows) {
    WindowFacts& window = *each;
    auto apps = apps_by_pid.find(window.app.pid);
    if (apps == apps_by_pid.end()) continue;
    // The first application's root is the default, and not_answering stays true unless one of the
    // pid's buses is not silent or a frame matches.
    window.root = apps->second.front().root;
    window.not_answering = true;
    for (const auto& app : apps->second) {
      // This is always found, because every root of a listed pid was pushed into roots above.
      std::size_t at = std::find(roots.begin(), roots.end(), app.root) - roots.begin();
      if (!bus.silent(app.root.bus)) window.not_answering = false;
      if (const a11y::Node* frame = best_match(window.info, children[at])) {
        window.root = app.root;
        window.window = frame->object;
        window.not_answering = false;
        // The first application whose children include a matching frame wins, and the rest are not
        // tried.
        break;
      }
    }
  }
  // The lock covers only the cache write; the bus calls above run without it.
  std::lock_guard lock(accessible_mutex_);
  for (const WindowFacts* window : windows) {
    // An unmatched window is erased, so a stale accessible window is not handed out later.
    if (window->window.empty())
      accessible_windows_.erase(window->info.id);
    else
      accessible_windows_[window->info.id] = window->window;
  }
}

a11y::ObjectRef Desktop::remembered_accessible(xcb_window_t window) const {
  std::lock_guard lock(accessible_mutex_);
  auto found = accessible_windows_.find(window);
  return found == accessible_windows_.end() ? a11y::ObjectRef{} : found->second;
}

std::vector<WindowFacts> Desktop::windows(x11::Display& display, bool accessible, Clock::time_point deadline,
                                          std::optional<xcb_window_t> only) {
  auto ids = x11::client_windows(display);
  // x11::client_windows is reversed so that the top of the stack comes first, as the header
  // promises.
  std::reverse(ids.begin(), ids.end());
  // If only names a window that is not a client window, the list comes out empty.
  if (only) std::erase_if(ids, [&](xcb_window_t id) { return id != *only; });
  xcb_window_t active = x11::active_window(display);
  std::vector<WindowFacts> windows;
  for (x11::WindowInfo& info : x11::describe_windows(display, ids)) {
    WindowFacts facts;
    facts.input_transparent = info.input_transparent;
    facts.app = app_facts(info);
    facts.active = info.id == active;
    facts.info = std::move(info);
    windows.push_back(std::move(facts));
  }
  if (accessible) {
    std::vector<WindowFacts*> all;
    for (WindowFacts& window : windows) all.push_back(&window);
    add_accessible(all, deadline);
  }
  return windows;
}

void Desktop::add_accessible(std::vector<WindowFacts*> windows, Clock::time_point deadline) {
  // Without a bus the windows keep empty root and window refs and not_answering false.
  if (auto bus = bus_if_any()) match_accessible(windows, *bus, deadline);
}

std::optional<WindowFacts> Desktop::window(x11::Display& display, xcb_window_t id, bool accessible, Clock::time_point deadline) {
  // The id is passed as only, so at most this one window is described.
  for (WindowFacts& window : windows(display, accessible, deadline, id))
    if (window.info.id == id) return std::move(window);
  return std::nullopt;
}

std::optional<WindowFacts> Desktop::resolve_window(x11::Display& display, const json& request, Answer& failure,
                                                   Clock::time_point deadline, bool accessible) {
  // The X windows are listed first (only the one named, when it is named by its id);
  // accessibility is asked only about the windows in question.
  std::optional<xcb_window_t> only;
  // Only an id from 1 to UINT32_MAX narrows the listing; any other id lists every window and then
  // fails to match below. A lookId narrows only when no windowRef is given, because windowRef is
  // tried first in the chain below and filtering by the look could hide the ref's window.
  if (auto id = integer_member(request, "windowId"); id && *id > 0 && *id <= UINT32_MAX) only = static_cast<xcb_window_t>(*id);
  else if (auto look_id = text_member(request, "lookId"); look_id && !member(request, "windowRef"))
    if (auto look = looks_.find(*look_id)) only = look->window;
  // Accessibility is off here, and pick adds it only to the chosen window.
  auto all = windows(display, false, deadline, only);
  std::vector<WindowFacts*> candidates;
  for (WindowFacts& window : all)
    if (!window.input_transparent) candidates.push_back(&window);
  // Takes the first accepted candidate in top-first order and moves it out of all, which is not
  // used again afterwards.
  auto pick = [&](auto&& accepts) -> std::optional<WindowFacts> {
    for (WindowFacts* window : candidates)
      if (accepts(*window)) {
        if (accessible) add_accessible({window}, deadline);
        return std::move(*window);
      }
    return std::nullopt;
  };
  auto gone = [&](const std::string& what) {
    failure = Answer::failure(codes::window_not_found, "No window matches " + what + ". List the windows again.");
    return std::nullopt;
  };
  // A ref names an accessible object; only the windows of its application can hold it.
  auto by_ref = [&](const std::string& ref, bool root) -> std::optional<WindowFacts> {
    auto object = refs_.find(ref);
    auto bus = bus_if_any();
    if (!object || !bus) return std::nullopt;
    // Only the windows of the object's process are matched, which keeps the accessibility calls to
    // one application.
    std::int64_t pid = a11y::pid_of(*bus, *object, deadline);
    std::vector<WindowFacts*> owned;
    for (WindowFacts* window : candidates)
      if (window->app.pid == pid) owned.push_back(window);
    match_accessible(owned, *bus, deadline);
    for (WindowFacts* window : owned)
      if ((root ? window->root : window->window) == *object) return std::move(*window);
    return std::nullopt;
  };
  // The members are tried in the order windowId, windowRef, lookId, rootRef, pid; the first one
  // present decides, even if it then finds nothing.
  if (auto id = integer_member(request, "windowId")) {
    if (auto found = pick([&](const WindowFacts& w) { return static_cast<std::int64_t>(w.info.id) == *id; })) return found;
    return gone("windowId " + std::to_string(*id));
  }
  if (auto ref = text_member(request, "windowRef")) {
    if (auto found = by_ref(*ref, false)) return found;
    return gone("windowRef " + *ref);
  }
  if (auto id = text_member(request, "lookId")) {
    auto look = looks_.find(*id);
    if (!look) {
      // A look that has been dropped is reported as unknown_look, not window_not_found, so the
      // caller knows to look again.
      failure = Answer::failure(codes::unknown_look, "The look '" + *id + "' is not known (only the last 64 are kept). Look again.");
      return std::nullopt;
    }
    if (auto found = pick([&](const WindowFacts& w) { return w.info.id == look->window; })) return found;
    return gone("look " + *id);
  }
  if (auto ref = text_member(request, "rootRef")) {
    if (auto found = by_ref(*ref, true)) return found;
    return gone("rootRef " + *ref);
  }
  if (auto pid = integer_member(request, "pid")) {
    // The top-most window of the process is chosen.
    if (auto found = pick([&](const WindowFacts& w) { return w.app.pid == *pid; })) return found;
    return gone("pid " + std::to_string(*pid));
  }
  failure = Answer::failure(codes::invalid_arguments, "Name the window by windowId, windowRef, lookId, rootRef or pid.");
  return std::nullopt;
}

json Desktop::app_item(const AppFacts& app) {
  return {{"appName", app.app_name}, {"bundleId", app.bundle_id}, {"pid", app.pid}};
}

json Desktop::element_item(const a11y::Node& node) {
  json element = {{"ref", refs_.name(node.object)}, {"role", node.role}, {"name", node.name}};
  if (node.extents) element["rect"] = rect_json(*node.extents);
  return element;
}

json Desktop::item(const WindowFacts& window) {
  json item = app_item(window.app);
  item["active"] = window.active;
  item["framePoints"] = rect_json(window.info.frame);
  item["minimized"] = window.info.hidden;
  item["title"] = window.info.title;
  item["windowId"] = static_cast<std::int64_t>(window.info.id);
  // The refs appear only when match_accessible paired the window; refs_.name gives the name the
  // agent later uses.
  if (!window.root.empty()) item["rootRef"] = refs_.name(window.root);
  if (!window.window.empty()) item["windowRef"] = refs_.name(window.window);
  return item;
}

Desktop::PointOwner Desktop::owner_at(x11::Display& display, const std::vector<WindowFacts>& windows, int x, int y) {
  // The stacking list is walked from its end, which by the header's promise is the top-most
  // window.
  auto stack = x11::stacking(display);
  for (auto entry = stack.rbegin(); entry != stack.rend(); ++entry) {
    if (!entry->rect.contains(x, y) || entry->input_transparent) continue;
    PointOwner owner;
    owner.found = true;
    for (const WindowFacts& window : windows) {
      // A stacking entry may be a managed window's frame (its toplevel) or the client window
      // itself.
      if (window.info.toplevel != entry->window && window.info.id != entry->window) continue;
      // A managed window whose own input shape is empty lets the pointer through its frame too.
      if (window.input_transparent) {
        // The managed window lets input through, so this entry is abandoned and the search goes on
        // to the windows below it.
        owner.found = false;
        break;
      }
      owner.window = &window;
      owner.pid = window.app.pid;
    }
    if (!owner.found) continue;
    // An unmanaged window, such as a menu, still reports the pid of its own X window.
    if (!owner.window) owner.pid = x11::window_pid(display, entry->window);
    return owner;
  }
  // Nothing contains the point: window is null and found is false.
  return {};
}

bool Desktop::is_client_window(const WindowFacts& window) const {
  // Pids 0 and 1 are never taken as the client, and bundle ids are compared in lower case.
  if (client_pid_ > 1 && window.app.pid == client_pid_) return true;
  std::string id = lowered(window.app.bundle_id);
  return id == "io.corvanta.client" || id == "corvanta";
}

Answer Desktop::not_answering(const WindowFacts& window) const {
  return Answer::failure(codes::not_responding, window.app.app_name +
                                                    " does not answer accessibility requests: it is busy or hung. "
                                                    "Wait for it, or ask the user to restart it, then try again.");
}

Answer Desktop::client_window_refusal() const {
  return Answer::failure(codes::own_window_refused, "The helper never acts on Corvanta's own windows.");
}

}  // namespace computer_use
