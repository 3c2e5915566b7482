/*
 * Parses the command line and manages the socket file the helper serves on. socket_argument
 * accepts only the exact form serve --socket PATH; follow_parent ties the process's life to its
 * parent; clear_stale_socket probes an existing file with a connect to decide whether it may be
 * removed.
 */
#include "socket_file.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace computer_use {

std::optional<std::string> socket_argument(int argc, char** argv) {
  if (argc != 4 || std::strcmp(argv[1], "serve") != 0 || std::strcmp(argv[2], "--socket") != 0) {
    std::cerr << "usage: ternix-computer-use-bridge serve --socket PATH\n";
    return std::nullopt;
  }
  return std::string(argv[3]);
}

bool follow_parent() {
  // Writing to a closed connection then fails with EPIPE instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
#ifdef __linux__
  pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // A parent that died before prctl has already left the process reparented, so getppid differs
  // and the death signal would never come; false makes main exit.
  return getppid() == parent;
#else
  return true;
#endif
}

bool clear_stale_socket(const std::string& path, std::string& error) {
  struct stat info {};
  // No file there leaves nothing to clear; lstat does not follow a symlink, so one is treated as
  // not a socket.
  if (::lstat(path.c_str(), &info) != 0) return true;
  if (!S_ISSOCK(info.st_mode)) {
    error = path + " exists and is not a socket.";
    return false;
  }
  int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), std::min(path.size() + 1, sizeof address.sun_path));
  // A successful connect means some process accepts on the file, so it is kept; a refused connect
  // means it is stale.
  bool live = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (probe >= 0) ::close(probe);
  if (live) {
    error = "Another helper serves " + path + ".";
    return false;
  }
  // ENOENT is accepted because the file may vanish between the probe and the unlink.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    error = "Cannot remove the stale socket " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace computer_use
