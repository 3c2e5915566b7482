#pragma once
// Start-up: the host-mode decision, the application context built on its own thread, the
// application described and run. Used by `run` (lib.cpp).

#include <framework/app.hpp>
#include <framework/plugins.hpp>

#include <string_view>

namespace corvanta::startup {

// A first argument with this prefix means Chrome started the executable as its messaging host.
inline constexpr std::string_view extension_origin_prefix = "chrome-extension://";

bool is_host_launch(int argc, char** argv);

// Builds the context on a thread with an 8 MiB stack and waits for it. Ends the process with
// status 101 when the thread cannot start or the construction fails.
framework::Context build_context_on_thread();

// The callback of the single-instance guard: brings "main" forward.
void on_second_instance(const framework::AppHandle& app, std::vector<std::string> args, std::string cwd);

// Whether the test driver asked for automation: "--automation" among the arguments and the
// environment variable CORVANTA_ALLOW_AUTOMATION set to 1. Never on by default, and never in a
// build of another profile than development.
bool automation_requested(int argc, char** argv);

// Under automation only: with CORVANTA_AUTOMATION_SAVE_DIR naming a folder, every save dialog
// answers that folder joined with the proposed file name, so a test driver can receive
// downloads. Otherwise no answers, and the real dialogs show.
framework::plugins::DialogAnswers automation_dialog_answers(bool automation);

}  // namespace corvanta::startup
