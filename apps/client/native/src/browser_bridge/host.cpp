#include "browser_bridge/host.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <thread>

#include "browser_bridge/bridge.hpp"
#include "browser_bridge/frame.hpp"
#include "browser_bridge/manifest.hpp"
#include "browser_bridge/paths.hpp"
#include "browser_bridge/socket.hpp"

namespace corvanta::browser_bridge {

namespace {

// Both threads end the process while the other may still be running: no clean-up on the way out.
[[noreturn]] void end_process(int status) { std::_Exit(status); }

[[noreturn]] void relay() {
  auto folder = base();
  if (!folder) end_process(1);
  auto socket = connect_unix(socket_path(folder.value()));
  if (!socket) end_process(1);
  auto reading_side = duplicate(socket.value().get());
  if (!reading_side) end_process(1);

  std::thread reader;
  try {
    reader = std::thread([fd = std::move(reading_side.value())] { relay_socket_to_stdout(fd.get()); });
  } catch (const std::system_error&) {
    thread_spawn_failed();
  }

  for (;;) {
    auto frame = read_frame(STDIN_FILENO);
    if (!frame) break;
    if (!write_frame(socket.value().get(), frame.value())) end_process(1);
  }
  ::shutdown(socket.value().get(), SHUT_RDWR);
  reader.join();
  end_process(0);
}

}  // namespace

void run_host(int argc, char** argv) {
  std::string_view argument = argc > 1 && argv[1] != nullptr ? argv[1] : "";
  if (!argument.starts_with(HOST_MODE_PREFIX)) return;
  if (argument != ALLOWED_ORIGIN) end_process(1);
  // Start-up ignores it already; a host must never die of a closed pipe whoever calls it.
  std::signal(SIGPIPE, SIG_IGN);
  relay();
}

void relay_socket_to_stdout(int socket_fd) {
  StdoutLock out;
  for (;;) {
    auto frame = read_frame(socket_fd);
    if (!frame || !write_frame(out, frame.value())) end_process(0);
  }
}

}  // namespace corvanta::browser_bridge
