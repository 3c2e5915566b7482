// The stand-in for the computer-use helper: `ternix-computer-use-bridge serve --socket PATH`.
// It speaks the helper's command line and socket protocol over a simulated desktop, for tests and
// for running the client on a machine without the real helper.

#include <csignal>
#include <cstring>
#include <iostream>
#include <string>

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
#ifdef __linux__
  // A stand-in must not outlive the test or client that started it.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
  return standin::serve(argv[3]);
}
