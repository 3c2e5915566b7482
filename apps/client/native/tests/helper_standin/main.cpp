// The stand-in for the computer-use helper: `ternix-computer-use-bridge serve --socket PATH`.
// It speaks the helper's command line and socket protocol over a simulated desktop, for tests and
// for running the client on a machine without the real helper.

#include "server.hpp"
#include "../../helper/src/socket_file.hpp"

int main(int argc, char** argv) {
  auto socket_path = computer_use::socket_argument(argc, argv);
  if (!socket_path) return 2;
  // A stand-in must not outlive the test or client that started it.
  if (!computer_use::follow_parent()) return 0;
  return standin::serve(*socket_path);
}
