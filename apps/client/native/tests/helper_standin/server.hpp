#pragma once
// The stand-in helper's socket server: listens on a Unix-domain socket created with mode 0600,
// reads one request line per connection, answers one line (or misbehaves as the controls say)
// and closes the connection. Connections are served concurrently on one thread, so a slow or
// silent answer never holds up another connection.

#include <string>

namespace standin {

// Serves until a termination signal; gives the process exit status. Failures to set up the
// socket are reported on standard error.
int serve(const std::string& socket_path);

}  // namespace standin
