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

#ifdef __linux__
#include <sys/prctl.h>
#endif

int main(int argc, char** argv) {
  if (argc != 4 || std::strcmp(argv[1], "serve") != 0 || std::strcmp(argv[2], "--socket") != 0) {
    std::cerr << "usage: ternix-computer-use-bridge serve --socket PATH\n";
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  // The client that started the helper is the one whose windows it never touches.
  long long client = getppid();
#ifdef __linux__
  // The helper must not outlive the client that started it.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != client) return 0;
#endif

  computer_use::Desktop desktop(client);
  computer_use::Server server(desktop, argv[3]);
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
