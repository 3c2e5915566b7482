#pragma once
// A service of the framework that pages may call: its commands are reached as
// "plugin:<name>|<command>" and checked by the authority first.

#include <framework/ipc.hpp>
#include <string>
#include <vector>

namespace framework {

class AppHandle;

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  virtual std::vector<Command> commands() = 0;

  // Main thread, once the event loop is ready and before the windows are created.
  virtual void setup(const AppHandle&) {}
  // Main thread, before any web view exists: custom URI schemes and the like. The argument is the
  // WebKitWebContext.
  virtual void setup_web_context(const AppHandle&, void* /*web_context*/) {}
  // Main thread: the application was launched again (the arguments of that launch) or opened with
  // URLs at start (first launch arguments).
  virtual void on_launch_arguments(const AppHandle&, const std::vector<std::string>& /*args*/, bool /*first*/) {}
  // Main thread: the event loop is about to end.
  virtual void on_exit(const AppHandle&) {}
};

}  // namespace framework
