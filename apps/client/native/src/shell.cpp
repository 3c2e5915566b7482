// The setup hook and the exit hook of the application.
#include <future>

#include "lib.hpp"

namespace corvanta {

framework::Status setup_app(const framework::AppHandle& app) {
  auto bridge = std::make_shared<browser_bridge::Bridge>();
  std::optional<std::string> startup_error;
  // Every cause of failure reads the same to the user; the cause itself is dropped.
  if (!bridge->start()) startup_error = bridge_startup_error;
  app.manage(std::make_shared<NativeBrowser>(NativeBrowser{bridge, startup_error}));

  auto companion = computer_companion::Companion::create(app);
  // A stored connection resumes on its own relay task; the hook neither keeps nor awaits it.
  if (auto connection = companion.stored_connection())
    companion.spawn_socket(std::move(*connection));
  else
    companion.set_state(computer_companion::CompanionState::Disconnected, std::nullopt);
  app.manage(std::make_shared<NativeComputer>(NativeComputer{companion}));
  return framework::success();
}

namespace {

void shut_down(const framework::AppHandle& app, const NativeComputer& computer) {
  std::promise<void> finished;
  auto done = finished.get_future();
  app.runtime().spawn([](computer_companion::Companion companion, std::promise<void> finished) -> boost::asio::awaitable<void> {
    co_await companion.shutdown();
    finished.set_value();
  }(computer.companion, std::move(finished)));
  done.wait();
  // A pairing or revoke still waiting for the coordinator must not keep the process alive.
  computer.companion.end_requests();
}

}  // namespace

// At the quit: the companion shuts down (the relay session ends, the helper stops), requests
// still waiting for the coordinator end, and then the browser bridge stops with its threads.
// The runtime and its threads stop after the loop, so nothing of ours runs when the process ends.
void on_run_event(const framework::AppHandle& app, framework::RunEvent event) {
  if (event != framework::RunEvent::Exit) return;
  auto computer = app.try_state<NativeComputer>();
  auto browser = app.try_state<NativeBrowser>();
  if (computer) shut_down(app, *computer);
  if (browser) browser->bridge->stop();
}

}  // namespace corvanta
