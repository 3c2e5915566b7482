// The computer-use helper for Linux: `ternix-computer-use-bridge serve --socket PATH`. It lets
// the client's cloud tasks see this desktop through X11 and AT-SPI and act on it through XTEST.

#include <glib-unix.h>
#include <glib.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <iostream>

#include "desktop.hpp"
#include "server.hpp"
#include "socket_file.hpp"


int main(int argc, char** argv) {
  auto socket_path = computer_use::socket_argument(argc, argv);
  if (!socket_path) return 2;
  // The client that started the helper is the one whose windows it never touches.
  long long client = getppid();
  if (!computer_use::follow_parent()) return 0;

  computer_use::Desktop desktop(client);
  computer_use::Server server(desktop, *socket_path);
  std::string error;
  if (!server.open(error)) {
    std::cerr << "ternix-computer-use-bridge: " << error << "\n";
    return 1;
  }
  // Windows are redirected off screen as early as possible, so that their covered parts have
  // been painted by the first look.
  computer_use::Answer ignored;
  desktop.display(ignored);

  // The main thread runs GLib's loop: GIO's file monitors and child watches need one.
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  auto quit = [](gpointer data) {
    g_main_loop_quit(static_cast<GMainLoop*>(data));
    return G_SOURCE_REMOVE;
  };
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, quit, loop);
  server.start();
  g_main_loop_run(loop);
  server.stop();
  g_main_loop_unref(loop);
  return 0;
}
