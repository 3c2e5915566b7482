#include "lib.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <framework/plugins.hpp>

#include "browser_bridge/host.hpp"
#include "startup.hpp"

namespace corvanta {

void run(int argc, char** argv) {
  // A write to a closed pipe or socket must fail with an error, not end the process.
  std::signal(SIGPIPE, SIG_IGN);

  // Chrome's native-messaging host never returns from here.
  browser_bridge::run_host(argc, argv);

  framework::Builder builder;
  const bool automation = startup::automation_requested(argc, argv);
  builder.single_instance(startup::on_second_instance).automation(automation);
  builder.plugin(framework::plugins::opener())
      .plugin(framework::plugins::deep_link())
      .plugin(framework::plugins::http())
      .plugin(framework::plugins::os())
      .plugin(framework::plugins::dialog(startup::automation_dialog_answers(automation)))
      .plugin(framework::plugins::fs())
      .plugin(framework::plugins::secure_storage());

  framework::Context context = startup::build_context_on_thread();
  builder.setup(setup_app).invoke_handler(dispatch_command);
  auto app = builder.build(std::move(context), argc, argv);
  if (!app) {
    std::fprintf(stderr, "Unable to start Corvanta: %s\n", app.error().c_str());
    std::exit(101);
  }
  int code = app.value()->run(on_run_event);
  std::exit(code);
}

}  // namespace corvanta
