// The five native commands of the page: exact names, declared arguments, and where each runs.
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <thread>

#include "browser_bridge/pair.hpp"
#include "lib.hpp"

extern char** environ;

namespace corvanta {

namespace {

using framework::Arg;
using framework::ArgType;
using framework::json;

// What starts Google Chrome; a setting so that tests can put a recording program in its place.
std::string chrome_launcher() {
  const char* set = std::getenv("CORVANTA_CHROME_LAUNCHER");
  return set && *set ? set : "google-chrome";
}

// Starts Chrome without waiting for it; the child inherits the client's standard streams.
bool start_chrome() {
  std::string program = chrome_launcher();
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return true;
}

void browser_native_profiles(const framework::AppHandle& app, framework::Invoke& invoke) {
  auto browser = app.try_state<NativeBrowser>();
  if (!browser) return invoke.responder.reject(bridge_startup_error);
  if (browser->startup_error) return invoke.responder.reject(*browser->startup_error);
  json profiles = browser->bridge->profiles();
  if (invoke.request.args["launch"].get<bool>() && profiles.empty()) {
    if (!start_chrome()) return invoke.responder.reject("Open Google Chrome and try again.");
    return invoke.responder.resolve(json::array());
  }
  invoke.responder.resolve(std::move(profiles));
}

using Body = boost::asio::awaitable<void> (*)(framework::AppHandle, framework::Invoke);

// Arguments are named before each co_await: GCC 12 destroys temporaries of a co_await
// expression twice.
boost::asio::awaitable<void> browser_native_pair(framework::AppHandle app, framework::Invoke invoke) {
  auto browser = app.try_state<NativeBrowser>();
  std::shared_ptr<browser_bridge::Bridge> bridge = browser ? browser->bridge : nullptr;
  std::optional<std::string> startup_error = browser ? browser->startup_error : std::optional<std::string>(bridge_startup_error);
  std::string profile_id = invoke.request.args["profileId"].get<std::string>();
  std::string pairing_code = invoke.request.args["pairingCode"].get<std::string>();
  auto result = co_await browser_bridge::browser_native_pair(bridge, startup_error, profile_id, pairing_code);
  if (result) invoke.responder.resolve(nullptr);
  else invoke.responder.reject(result.error());
}

boost::asio::awaitable<void> computer_native_status(framework::AppHandle app, framework::Invoke invoke) {
  auto computer = app.try_state<NativeComputer>();
  const framework::json& refresh = invoke.request.args["refreshPermissions"];
  bool refresh_permissions = refresh.is_boolean() && refresh.get<bool>();
  auto result = co_await computer_companion::computer_native_status(computer->companion, refresh_permissions);
  if (result) invoke.responder.resolve(std::move(result.value()));
  else invoke.responder.reject(result.error());
}

boost::asio::awaitable<void> computer_native_pair(framework::AppHandle app, framework::Invoke invoke) {
  auto computer = app.try_state<NativeComputer>();
  std::string pairing_code = invoke.request.args["pairingCode"].get<std::string>();
  auto result = co_await computer_companion::computer_native_pair(computer->companion, pairing_code);
  if (result) invoke.responder.resolve(std::move(result.value()));
  else invoke.responder.reject(result.error());
}

boost::asio::awaitable<void> computer_native_disconnect(framework::AppHandle app, framework::Invoke invoke) {
  auto computer = app.try_state<NativeComputer>();
  auto result = co_await computer_companion::computer_native_disconnect(computer->companion);
  if (result) invoke.responder.resolve(std::move(result.value()));
  else invoke.responder.reject(result.error());
}

struct AsyncCommand {
  const char* name;
  std::vector<Arg> args;
  Body body;
};

const std::vector<AsyncCommand>& async_commands() {
  static const std::vector<AsyncCommand> commands = {
      {"browser_native_pair", {{"profileId", ArgType::String}, {"pairingCode", ArgType::String}}, browser_native_pair},
      {"computer_native_pair", {{"pairingCode", ArgType::String}}, computer_native_pair},
      {"computer_native_status", {{"refreshPermissions", ArgType::Boolean, Arg::Optional}}, computer_native_status},
      {"computer_native_disconnect", {}, computer_native_disconnect},
  };
  return commands;
}

}  // namespace

bool dispatch_command(const framework::AppHandle& app, framework::Invoke& invoke) {
  const std::string& name = invoke.request.command;
  if (name == "browser_native_profiles") {
    static const std::vector<Arg> args = {{"launch", ArgType::Boolean}};
    if (auto error = framework::check_args(invoke.request, args)) invoke.responder.reject(*error);
    else browser_native_profiles(app, invoke);
    return true;
  }
  for (const auto& command : async_commands()) {
    if (name != command.name) continue;
    // The task checks the arguments itself, so a rejection comes from the task as for any body.
    app.runtime().spawn([](framework::AppHandle app, framework::Invoke invoke, const AsyncCommand& command)
                            -> boost::asio::awaitable<void> {
      if (auto error = framework::check_args(invoke.request, command.args)) {
        invoke.responder.reject(*error);
        co_return;
      }
      co_await command.body(std::move(app), std::move(invoke));
    }(app, std::move(invoke), command));
    return true;
  }
  return false;
}

}  // namespace corvanta
