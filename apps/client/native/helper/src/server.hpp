#pragma once
// The helper's socket: a Unix-domain socket created with mode 0600, one request line per
// connection and one answer line back. Connections are read and written on one thread and their
// commands run on a pool of workers, so a slow command never holds up another connection.

#include <string>

#include "desktop.hpp"

namespace computer_use {

class Server {
 public:
  Server(Desktop& desktop, std::string socket_path);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens; false, with the reason, when the socket cannot be set up.
  bool open(std::string& error);
  // Serves on threads of its own until `stop`.
  void start();
  // Stops serving and removes the socket file.
  void stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace computer_use
