/*
 * Carries out the shared application core: queuing work on the GLib main loop, the window registry
 * and its lock, the lazily built web context, and the admission and dispatch of invoke calls.
 * AppHandle is a thin copyable wrapper over the shared AppCore, so every copy reads and writes the
 * same windows, listeners and managed state under one mutex. Cross-thread requests such as
 * emitting events and exiting are never run inline. They are serialized where they are asked and
 * posted to the main thread, where the core's main-thread members are touched.
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>

#include "admission.hpp"
#include "app_core.hpp"
#include "asset_protocol.hpp"
#include "page_extension_host.hpp"
#include "window_core.hpp"

namespace framework {

using detail::AppCore;

namespace detail {

void post_to_main(std::function<void()> work) {
  // The callable is boxed on the heap because GLib carries only a pointer; the destroy notify
  // deletes the box once the source is removed after its single run.
  auto* boxed = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Hands back a shared_ptr copy, so the window stays alive after the lock is released even if
// another thread removes it meanwhile.
std::shared_ptr<WindowCore> AppCore::find_window(std::string_view label) {
  std::lock_guard lock(mutex);
  auto found = windows.find(std::string(label));
  return found == windows.end() ? nullptr : found->second;
}

void AppCore::remove_window(const std::string& label) {
  // Declared before the lock so it is destroyed after the mutex is released, letting the window's
  // teardown run without holding the registry lock.
  std::shared_ptr<WindowCore> removed;
  std::lock_guard lock(mutex);
  auto found = windows.find(label);
  if (found == windows.end()) return;
  removed = std::move(found->second);
  windows.erase(found);
  // A window's event listeners go with it, so later emits find no target for the removed label.
  std::erase_if(listeners, [&](const Listener& l) { return l.window_label == label; });
}

namespace {

// Every web view an automation session asks for is the window labelled "main"; without one the
// session gets a null view.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* app = static_cast<AppCore*>(data);
  g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                     auto main = static_cast<AppCore*>(data)->find_window("main");
                     return main ? main->view : nullptr;
                   }),
                   app);
}

}  // namespace

WebKitWebContext* AppCore::ensure_web_context() {
  // Built once and reused; the asset scheme is registered before plugins and the page extension
  // see the context, and before any view exists.
  if (web_context) return web_context;
  web_context = webkit_web_context_new();
  register_asset_protocol(*this, web_context);
  if (automation) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), this);
  }
  AppHandle self = handle();
  for (auto& plugin : plugins) plugin->setup_web_context(self, web_context);
  setup_page_extension(*this, web_context);
  return web_context;
}

void AppCore::handle_invoke(Invoke invoke) {
  const Command* command = nullptr;
  auto refused = admit(context.authority, invoke.request, [&]() -> std::optional<std::span<const Arg>> {
    // The application's handler checks the arguments of its own commands.
    if (!invoke.request.command.starts_with("plugin:")) return std::span<const Arg>();
    // Plugin commands are keyed by their full name, e.g. "plugin:event|listen", exactly as the
    // page sends it.
    auto found = plugin_commands.find(invoke.request.command);
    if (found == plugin_commands.end()) return std::nullopt;
    command = &found->second;
    return std::span<const Arg>(found->second.args);
  });
  if (refused) return invoke.responder.reject(std::move(refused->message));
  AppHandle self = handle();
  if (command) return command->run(self, std::move(invoke));
  // Without a handler, or when it returns false, the call is answered as an unknown command.
  if (!invoke_handler || !invoke_handler(self, invoke)) invoke.responder.reject(command_not_found(invoke.request.command));
}

}  // namespace detail

// ---- AppHandle

AppHandle::AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

void AppHandle::run_on_main_thread(std::function<void()> work) const { detail::post_to_main(std::move(work)); }

std::optional<Window> AppHandle::get_window(std::string_view label) const {
  auto core = core_->find_window(label);
  // A window that is closed but not yet removed from the map is reported as absent.
  if (!core || core->closed) return std::nullopt;
  return Window(core);
}

namespace {

void emit_matching(const std::shared_ptr<AppCore>& core, std::string_view event, const json& payload,
                   std::optional<std::string_view> label) {
  // Matching listeners are copied under the lock, then serialized and posted outside it, so
  // dispatch never runs with the mutex held.
  std::vector<detail::Listener> targets;
  {
    std::lock_guard lock(core->mutex);
    for (const auto& listener : core->listeners)
      if (listener.event == event && (!label || listener.window_label == *label)) targets.push_back(listener);
  }
  for (auto& listener : targets) {
    // Each listener gets its own text carrying its id; the replace handler substitutes invalid
    // UTF-8 in the payload instead of throwing.
    std::string text = json{{"event", event}, {"id", listener.id}, {"payload", payload}}.dump(
        -1, ' ', false, json::error_handler_t::replace);
    detail::post_to_main([core, listener, text = std::move(text)] {
      core->dispatch_event(listener.window_label, listener.handler, text);
    });
  }
}

}  // namespace

void AppHandle::emit(std::string_view event, const json& payload) const {
  emit_matching(core_, event, payload, std::nullopt);
}

void AppHandle::emit_to(std::string_view label, std::string_view event, const json& payload) const {
  emit_matching(core_, event, payload, label);
}

Runtime& AppHandle::runtime() const { return *core_->runtime; }
const Context& AppHandle::context() const { return core_->context; }

namespace {

std::optional<std::filesystem::path> user_folder(const char* variable, const char* fallback_under_home) {
  // A set, non-empty variable wins; otherwise HOME plus the fallback, e.g. XDG_DATA_HOME unset and
  // HOME=/home/u gives /home/u/.local/share, then the identifier is appended.
  if (const char* set = std::getenv(variable); set && *set) return std::filesystem::path(set);
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / fallback_under_home;
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> AppHandle::app_data_dir() const {
  auto base = user_folder("XDG_DATA_HOME", ".local/share");
  if (!base) return std::nullopt;
  return *base / core_->context.identifier;
}

std::optional<std::filesystem::path> AppHandle::app_cache_dir() const {
  auto base = user_folder("XDG_CACHE_HOME", ".cache");
  if (!base) return std::nullopt;
  return *base / core_->context.identifier;
}

void AppHandle::exit(int code) const {
  detail::post_to_main([core = core_, code] {
    // Stored on the main thread before quitting, so run returns this code whenever the loop itself
    // ended with status 0.
    core->exit_code = code;
    if (core->gtk_app) g_application_quit(G_APPLICATION(core->gtk_app));
  });
}

void AppHandle::put_state(std::type_index type, std::shared_ptr<void> value) const {
  std::lock_guard lock(core_->mutex);
  // emplace leaves an existing entry untouched, so a second put for the same type keeps the first
  // value.
  core_->state.emplace(type, std::move(value));
}

std::shared_ptr<void> AppHandle::get_state(std::type_index type) const {
  std::lock_guard lock(core_->mutex);
  auto found = core_->state.find(type);
  return found == core_->state.end() ? nullptr : found->second;
}

Result<Window> AppHandle::create_window(const WindowConfig& config) const {
  auto built = detail::build_window(*core_, config, false);
  if (!built) return Error{built.error()};
  return Window(built.value());
}

void AppHandle::handle_invoke(Invoke invoke) const { core_->handle_invoke(std::move(invoke)); }

}  // namespace framework
