#pragma once
// Chrome's native-messaging host mode of the executable. Chrome starts it with the calling
// extension's origin as the first argument; the process then relays frames between Chrome's
// standard streams and the running client's bridge socket until one side ends, and exits. It opens
// no window and never starts the application framework.

namespace corvanta::browser_bridge {

inline constexpr const char* HOST_MODE_PREFIX = "chrome-extension://";

// Returns only when the first argument does not select host mode; otherwise ends the process:
// 1 for another origin or a relay that cannot start, 0 when the relay ends in order.
void run_host(int argc, char** argv);

// The second thread of a host process: socket to standard output. Ends the process with 0.
[[noreturn]] void relay_socket_to_stdout(int socket_fd);

}  // namespace corvanta::browser_bridge
