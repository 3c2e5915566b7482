// Building the application and running its event loop: the single-instance hand-over, the
// windows of the configuration, the setup hook and the run events.

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "app_core.hpp"
#include "instance_lock.hpp"
#include "resources.hpp"
#include "window_core.hpp"

namespace framework {

using detail::AppCore;

struct Builder::Parts {
  std::vector<std::unique_ptr<Plugin>> plugins;
  std::function<Status(const AppHandle&)> setup;
  std::function<bool(const AppHandle&, Invoke&)> invoke_handler;
  std::function<void(const AppHandle&, std::vector<std::string>, std::string)> second_instance;
  bool automation = false;
  bool single_instance = false;
};

Builder::Builder() : parts_(std::make_shared<Parts>()) {}

Builder& Builder::single_instance(std::function<void(const AppHandle&, std::vector<std::string>, std::string)> callback) {
  parts_->single_instance = true;
  parts_->second_instance = std::move(callback);
  return *this;
}

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  parts_->plugins.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::setup(std::function<Status(const AppHandle&)> hook) {
  parts_->setup = std::move(hook);
  return *this;
}

Builder& Builder::invoke_handler(std::function<bool(const AppHandle&, Invoke&)> handler) {
  parts_->invoke_handler = std::move(handler);
  return *this;
}

Builder& Builder::automation(bool allowed) {
  parts_->automation = allowed;
  return *this;
}

namespace {

std::vector<std::string> arguments_of(GApplicationCommandLine* command_line) {
  int argc = 0;
  char** argv = g_application_command_line_get_arguments(command_line, &argc);
  std::vector<std::string> args(argv, argv + argc);
  g_strfreev(argv);
  return args;
}

void start_first_instance(AppCore& core) {
  AppHandle app = core.handle();
  for (auto& plugin : core.plugins) plugin->setup(app);
  for (const auto& config : core.context.windows) {
    auto built = detail::build_window(core, config, true);
    if (!built) {
      std::fprintf(stderr, "failed to create window \"%s\": %s\n", config.label.c_str(), built.error().c_str());
      std::exit(1);
    }
  }
  if (core.setup_hook) {
    Status status = core.setup_hook(app);
    if (!status) {
      std::fprintf(stderr, "the application's setup failed: %s\n", status.error().c_str());
      std::exit(1);
    }
  }
  for (auto& plugin : core.plugins) plugin->on_launch_arguments(app, core.launch_args, true);
  if (core.on_event) core.on_event(app, RunEvent::Ready);
}

int on_command_line(GApplication* application, GApplicationCommandLine* command_line, gpointer data) {
  auto& core = *static_cast<AppCore*>(data);
  if (!g_application_command_line_get_is_remote(command_line)) {
    if (!core.started) {
      core.started = true;
      g_application_hold(application);
      start_first_instance(core);
      g_application_release(application);
      if (core.context.windows.empty()) g_application_hold(application);
    }
    return 0;
  }
  auto args = arguments_of(command_line);
  const char* cwd = g_application_command_line_get_cwd(command_line);
  AppHandle app = core.handle();
  std::vector<std::string> rest(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
  if (core.second_instance) core.second_instance(app, args, cwd ? cwd : "");
  for (auto& plugin : core.plugins) plugin->on_launch_arguments(app, rest, false);
  return 0;
}

gboolean quit_on_signal(gpointer application) {
  g_application_quit(G_APPLICATION(application));
  return G_SOURCE_CONTINUE;
}

void on_shutdown(GApplication*, gpointer data) {
  auto& core = *static_cast<AppCore*>(data);
  AppHandle app = core.handle();
  for (auto& plugin : core.plugins) plugin->on_exit(app);
  if (core.on_event) core.on_event(app, RunEvent::Exit);
}

}  // namespace

Result<std::unique_ptr<App>> Builder::build(Context context, int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) return Error{"cannot open a display"};
  auto core = std::make_shared<AppCore>();
  core->context = std::move(context);
  core->runtime = std::make_unique<Runtime>();
  core->invoke_handler = parts_->invoke_handler;
  core->setup_hook = parts_->setup;
  core->second_instance = parts_->second_instance;
  core->automation = parts_->automation;
  for (int i = 1; i < argc; ++i) core->launch_args.emplace_back(argv[i]);

  core->plugins.push_back(detail::event_plugin());
  core->plugins.push_back(detail::app_plugin());
  core->plugins.push_back(detail::resources_plugin());
  for (auto& plugin : parts_->plugins) core->plugins.push_back(std::move(plugin));
  parts_->plugins.clear();
  for (auto& plugin : core->plugins)
    for (auto& command : plugin->commands())
      core->plugin_commands["plugin:" + plugin->name() + "|" + command.name] = std::move(command);

  if (!g_application_id_is_valid(core->context.identifier.c_str()))
    return Error{"invalid application identifier \"" + core->context.identifier + "\""};
  int flags = G_APPLICATION_HANDLES_COMMAND_LINE;
  // A single instance takes the session bus wherever GDBus finds one (an address in the
  // environment, the runtime folder's bus, an X11 session's), and its lock in any case.
  core->single_instance = parts_->single_instance;
  if (!parts_->single_instance) flags |= G_APPLICATION_NON_UNIQUE;
  core->gtk_app = gtk_application_new(core->context.identifier.c_str(), GApplicationFlags(flags));
  g_signal_connect(core->gtk_app, "command-line", G_CALLBACK(on_command_line), core.get());
  g_signal_connect(core->gtk_app, "shutdown", G_CALLBACK(on_shutdown), core.get());

  auto app = std::unique_ptr<App>(new App());
  app->core_ = core;
  app->argc_ = argc;
  for (int i = 0; i < argc; ++i) app->args_.emplace_back(argv[i]);
  return app;
}

App::~App() {
  if (!core_) return;
  // Managed state and the hooks hold handles of the application, which hold its core; the windows'
  // signals and the page's scheme point at it. All of that ends here, once no task of the runtime
  // can reach it any more, so the core goes with the application.
  core_->runtime->stop();
  std::vector<std::shared_ptr<detail::WindowCore>> open;
  {
    std::lock_guard lock(core_->mutex);
    for (auto& [label, window] : core_->windows) open.push_back(window);
  }
  for (auto& window : open)
    if (window->window) gtk_widget_destroy(window->window);
  open.clear();
  std::map<std::type_index, std::shared_ptr<void>> state;
  {
    std::lock_guard lock(core_->mutex);
    state.swap(core_->state);
    core_->windows.clear();
    core_->listeners.clear();
  }
  state.clear();
  core_->on_event = nullptr;
  core_->invoke_handler = nullptr;
  core_->setup_hook = nullptr;
  core_->second_instance = nullptr;
  if (core_->web_context) {
    g_signal_handlers_disconnect_by_data(core_->web_context, core_.get());
    g_object_unref(core_->web_context);
    core_->web_context = nullptr;
  }
  if (core_->gtk_app) {
    g_object_unref(core_->gtk_app);
    core_->gtk_app = nullptr;
  }
  if (core_->instance_lock >= 0) ::close(std::exchange(core_->instance_lock, -1));
}

AppHandle App::handle() const { return core_->handle(); }

namespace {

// Nothing when this process goes on: as the one instance, or as a second one that the bus hands
// over to the first inside g_application_run. Else the status it ends with here: 0 when another
// instance holds the lock, 1 when there is neither a bus nor a folder for the lock, which would
// leave nothing to keep a second instance out.
std::optional<int> claim_single_instance(AppCore& core) {
  GError* error = nullptr;
  // A failure here fails g_application_run again, which reports it.
  if (!g_application_register(G_APPLICATION(core.gtk_app), nullptr, &error)) {
    g_error_free(error);
    return std::nullopt;
  }
  if (g_application_get_is_remote(G_APPLICATION(core.gtk_app))) return std::nullopt;
  auto lock = detail::take_instance_lock(core.context.identifier);
  switch (lock.outcome) {
    case detail::InstanceLock::Outcome::HeldElsewhere:
      std::fprintf(stderr, "%s is already running.\n", core.context.product_name.c_str());
      return 0;
    case detail::InstanceLock::Outcome::Unavailable:
      if (g_application_get_dbus_connection(G_APPLICATION(core.gtk_app))) return std::nullopt;
      std::fprintf(stderr,
                   "%s cannot start: there is no session bus, and no runtime or data folder (XDG_RUNTIME_DIR, "
                   "XDG_DATA_HOME or HOME) where it can keep its single-instance lock.\n",
                   core.context.product_name.c_str());
      return 1;
    case detail::InstanceLock::Outcome::Taken:
      core.instance_lock = lock.fd;
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

int App::run(std::function<void(const AppHandle&, RunEvent)> on_event) {
  if (core_->single_instance)
    if (auto status = claim_single_instance(*core_)) return *status;
  core_->on_event = std::move(on_event);
  std::vector<char*> argv;
  for (auto& arg : args_) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The session's end asks the application to quit, like closing its last window.
  std::vector<guint> signal_sources;
  for (int signal : {SIGTERM, SIGINT, SIGHUP})
    signal_sources.push_back(g_unix_signal_add(signal, quit_on_signal, core_->gtk_app));
  int status = g_application_run(G_APPLICATION(core_->gtk_app), argc_, argv.data());
  for (guint source : signal_sources) g_source_remove(source);
  // Nothing of the application runs after its loop: the tasks stop where they are, their threads
  // and the blocking pool are joined, so the process can end without a thread still at work.
  core_->runtime->stop();
  return status != 0 ? status : core_->exit_code;
}

}  // namespace framework
