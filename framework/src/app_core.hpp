#pragma once
// The private state behind AppHandle: one per application, shared by every handle copy.

#include <framework/app.hpp>

#include <atomic>
#include <map>
#include <mutex>
#include <typeindex>

typedef struct _GtkApplication GtkApplication;
typedef struct _WebKitWebContext WebKitWebContext;

namespace framework::detail {

struct Listener {
  std::string window_label;
  std::string event;
  std::int64_t handler = 0;
  std::int64_t id = 0;
};

struct AppCore : std::enable_shared_from_this<AppCore> {
  Context context;
  std::unique_ptr<Runtime> runtime;
  std::vector<std::unique_ptr<Plugin>> plugins;
  std::map<std::string, Command> plugin_commands;  // "plugin:<service>|<command>"
  std::function<bool(const AppHandle&, Invoke&)> invoke_handler;
  std::function<Status(const AppHandle&)> setup_hook;
  std::function<void(const AppHandle&, std::vector<std::string>, std::string)> second_instance;
  std::function<void(const AppHandle&, RunEvent)> on_event;
  std::vector<std::string> extension_commands;  // carried by the page extension (page_extension_host.hpp)
  bool automation = false;
  bool single_instance = false;
  int instance_lock = -1;  // the single-instance lock file, held while the application lives
  bool started = false;
  int exit_code = 0;
  std::vector<std::string> launch_args;

  GtkApplication* gtk_app = nullptr;
  WebKitWebContext* web_context = nullptr;

  // Touched by any thread.
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<WindowCore>> windows;
  std::map<std::type_index, std::shared_ptr<void>> state;
  std::vector<Listener> listeners;
  std::atomic<std::int64_t> next_listener{1};

  AppHandle handle() { return AppHandle(shared_from_this()); }
  std::shared_ptr<WindowCore> find_window(std::string_view label);
  void remove_window(const std::string& label);

  // Main thread.
  WebKitWebContext* ensure_web_context();
  void handle_invoke(Invoke invoke);
  void dispatch_event(const std::string& label, std::int64_t handler, const std::string& text);
};

// Queues work on the main loop; never runs it inline, so requests keep their order.
void post_to_main(std::function<void()> work);

// The commands of the services every application has: events and application information.
std::unique_ptr<Plugin> event_plugin();
std::unique_ptr<Plugin> app_plugin();

}  // namespace framework::detail
