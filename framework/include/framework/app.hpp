#pragma once
// The application: a GTK main loop hosting the windows of a context, the services registered on
// it and the command handler of the program. Build it on the main thread with Builder, then run
// it; run() returns when the loop has ended. The AppHandle that hooks and commands receive is a
// cheap copy that any thread may use.

#include <filesystem>
#include <framework/assets.hpp>
#include <framework/authority.hpp>
#include <framework/ipc.hpp>
#include <framework/plugin.hpp>
#include <framework/result.hpp>
#include <framework/runtime.hpp>
#include <framework/window.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

namespace framework {

struct Icon {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

// Everything the application is built from; read-only once built.
struct Context {
  std::string product_name;
  std::string version;
  std::string identifier;  // names the per-application data and cache folders
  std::vector<WindowConfig> windows;
  std::string policy;  // the content security policy of every page
  const AssetStore* assets = nullptr;
  Authority authority;
  json plugin_config = json::object();  // per service name
  Icon default_icon;
};

enum class RunEvent { Ready, ExitRequested, Exit };

namespace detail {
struct AppCore;
}

class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<detail::AppCore> core);

  // Any thread.
  void run_on_main_thread(std::function<void()> work) const;
  std::optional<Window> get_window(std::string_view label) const;
  // Delivers an event to every listener of every page.
  void emit(std::string_view event, const json& payload) const;
  // Delivers an event to the listeners of one window's page.
  void emit_to(std::string_view label, std::string_view event, const json& payload) const;
  Runtime& runtime() const;
  const Context& context() const;
  std::optional<std::filesystem::path> app_data_dir() const;
  std::optional<std::filesystem::path> app_cache_dir() const;
  // Ends the event loop; the exit events follow.
  void exit(int code = 0) const;

  // Managed state, one value per type; registered once, read by any thread.
  template <class T>
  void manage(std::shared_ptr<T> value) const {
    put_state(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(value)));
  }
  template <class T>
  std::shared_ptr<T> try_state() const {
    return std::static_pointer_cast<T>(get_state(std::type_index(typeid(T))));
  }

  // Main thread only.
  Result<Window> create_window(const WindowConfig& config) const;

  // Answers a call of the page, as the command channel does for every call: used by tests.
  void handle_invoke(Invoke invoke) const;

  // The framework's own state; for the framework's services only.
  const std::shared_ptr<detail::AppCore>& core() const { return core_; }

 private:
  void put_state(std::type_index type, std::shared_ptr<void> value) const;
  std::shared_ptr<void> get_state(std::type_index type) const;
  std::shared_ptr<detail::AppCore> core_;
};

class App;

class Builder {
 public:
  Builder();
  // A second launch hands its arguments and working folder to the running instance over the
  // session bus, whose callback runs, and then exits. Where it finds no bus, or the running
  // instance found none, the second launch exits with 0 at once, its arguments unused.
  Builder& single_instance(std::function<void(const AppHandle&, std::vector<std::string>, std::string)> callback);
  Builder& plugin(std::unique_ptr<Plugin> plugin);
  Builder& setup(std::function<Status(const AppHandle&)> hook);
  // The application's own commands: returns whether it took the call.
  Builder& invoke_handler(std::function<bool(const AppHandle&, Invoke&)> handler);
  // Lets a test driver automate the web views (never on by default).
  Builder& automation(bool allowed);
  Result<std::unique_ptr<App>> build(Context context, int argc, char** argv);

 private:
  friend class App;
  struct Parts;
  std::shared_ptr<Parts> parts_;
};

class App {
 public:
  ~App();
  AppHandle handle() const;
  // Runs the event loop on the calling (main) thread; `on_event` sees every run event. Returns the
  // exit code when the loop has ended, or at once for a second instance that handed over.
  int run(std::function<void(const AppHandle&, RunEvent)> on_event);

 private:
  friend class Builder;
  App() = default;
  std::shared_ptr<detail::AppCore> core_;
  int argc_ = 0;
  std::vector<std::string> args_;
};

}  // namespace framework
