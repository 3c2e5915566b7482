#include "commands/commands.hpp"

#include <array>
#include <exception>
#include <utility>

#include "json_read.hpp"

namespace computer_use {

namespace {

using Body = Answer (*)(const Request&);

struct Command {
  const char* name;
  Body body;
};

constexpr std::array<Command, 18> commands = {{
    {"diagnostics", diagnostics},
    {"checkPermissions", check_permissions},
    {"getUserContext", user_context},
    {"getMousePosition", mouse_position},
    {"openBrowserLocation", open_browser_location},
    {"listApps", list_apps},
    {"listRoots", list_roots},
    {"listWindows", list_windows},
    {"getFrontmost", frontmost},
    {"focusedElement", focused_element},
    {"hitTest", hit_test},
    {"focusWindow", focus_window},
    {"look", look},
    {"screenshot", screenshot},
    {"act", act},
    {"actBatch", act_batch},
    {"atspiReadText", read_text},
    {"atspiWaitFor", wait_for},
}};

// Commands of the other platforms' helpers, and what stands for them here.
constexpr std::array<std::pair<const char*, const char*>, 4> elsewhere = {{
    {"axReadText", "atspiReadText"},
    {"axWaitFor", "atspiWaitFor"},
    {"uiaReadText", "atspiReadText"},
    {"uiaWaitFor", "atspiWaitFor"},
}};

// Long enough for any command but the wait, whose own limit comes on top, and short enough that
// the helper answers before the client gives up on a command (15 s unless the relay says
// otherwise).
constexpr auto kCommandLimit = std::chrono::seconds(12);

Clock::time_point deadline_of(const std::string& cmd, const json& request) {
  auto deadline = Clock::now() + kCommandLimit;
  if (cmd == "atspiWaitFor") deadline += wait_limit(request);
  return deadline;
}

}  // namespace

Answer handle(Desktop& desktop, const std::string& cmd, const json& request) {
  for (const auto& [name, instead] : elsewhere) {
    if (cmd == name)
      return Answer::failure(codes::unsupported_on_linux,
                             cmd + " is not available on Linux; use " + instead + ", which reads the AT-SPI tree.");
  }
  for (const Command& command : commands) {
    if (cmd != command.name) continue;
    try {
      return command.body(Request{desktop, request, deadline_of(cmd, request)});
    } catch (const std::exception& failure) {
      return Answer::failure(codes::internal_error, std::string("The helper failed: ") + failure.what());
    }
  }
  return Answer::failure(codes::unknown_command, "The helper does not know the command '" + cmd + "'.");
}

}  // namespace computer_use
