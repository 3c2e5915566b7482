// The services every application has: events between pages and native code, and the
// application's own identity.

#include "app_core.hpp"

namespace framework::detail {

namespace {

AppCore& core_of(const AppHandle& app) { return *app.core(); }

// Listeners live in AppCore's list, shared with the channel code, which drops a window's listeners
// when its page navigates.
class EventPlugin : public Plugin {
 public:
  std::string name() const override { return "event"; }

  std::vector<Command> commands() override {
    return {
        {"listen",
         {{"event", ArgType::String}, {"handler", ArgType::Integer}},
         [](const AppHandle& app, Invoke invoke) {
           auto& core = core_of(app);
           // The listener records the calling window, the event name and the page's handler
           // number; its id goes back to the page for unlisten.
           Listener listener{invoke.request.window_label, invoke.request.args["event"].get<std::string>(),
                             invoke.request.args["handler"].get<std::int64_t>(), core.next_listener++};
           {
             std::lock_guard lock(core.mutex);
             core.listeners.push_back(listener);
           }
           invoke.responder.resolve(listener.id);
         }},
        {"unlisten",
         {{"event", ArgType::String}, {"eventId", ArgType::Integer}},
         [](const AppHandle& app, Invoke invoke) {
           auto& core = core_of(app);
           auto id = invoke.request.args["eventId"].get<std::int64_t>();
           {
             std::lock_guard lock(core.mutex);
             // Removal also requires the caller's window label, so a page cannot drop another
             // window's listener; an unknown id removes nothing and still resolves.
             std::erase_if(core.listeners, [&](const Listener& l) {
               return l.id == id && l.window_label == invoke.request.window_label;
             });
           }
           invoke.responder.resolve(nullptr);
         }},
        {"emit",
         {{"event", ArgType::String}, {"payload", ArgType::Any, Arg::Optional}},
         [](const AppHandle& app, Invoke invoke) {
           const json& args = invoke.request.args;
           // A missing payload becomes JSON null; check_args has already ensured that event is a
           // string.
           app.emit(args["event"].get<std::string>(), args.value("payload", json()));
           invoke.responder.resolve(nullptr);
         }},
        {"emit_to",
         {{"target", ArgType::String}, {"event", ArgType::String}, {"payload", ArgType::Any, Arg::Optional}},
         [](const AppHandle& app, Invoke invoke) {
           const json& args = invoke.request.args;
           // Same as emit, but addressed to the target label given by the page.
           app.emit_to(args["target"].get<std::string>(), args["event"].get<std::string>(),
                       args.value("payload", json()));
           invoke.responder.resolve(nullptr);
         }},
    };
  }
};

class AppInfoPlugin : public Plugin {
 public:
  std::string name() const override { return "app"; }

  std::vector<Command> commands() override {
    // Builds a command from a pointer to a string member of Context, read at each call, so the
    // three identity commands share one body.
    auto text = [](std::string Context::*field) {
      return [field](const AppHandle& app, Invoke invoke) { invoke.responder.resolve(app.context().*field); };
    };
    return {
        {"version", {}, text(&Context::version)},
        {"name", {}, text(&Context::product_name)},
        {"identifier", {}, text(&Context::identifier)},
        {"framework_version", {}, [](const AppHandle&, Invoke invoke) { invoke.responder.resolve("0.1.0"); }},
    };
  }
};

}  // namespace

// Each call gives a new plugin instance.
std::unique_ptr<Plugin> event_plugin() { return std::make_unique<EventPlugin>(); }
std::unique_ptr<Plugin> app_plugin() { return std::make_unique<AppInfoPlugin>(); }

}  // namespace framework::detail
