#pragma once
// The command line and the socket file that every program serving the helper's protocol shares
// (the helper, and the stand-in the tests run in its place).

#include <optional>
#include <string>

namespace computer_use {

// The PATH of `serve --socket PATH`; absent, with the usage printed, for any other command line.
std::optional<std::string> socket_argument(int argc, char** argv);

// Ignores broken pipes and, on Linux, ends the process with SIGTERM once the process that started
// it has ended, so that no helper outlives its client. False when that parent is already gone.
bool follow_parent();

// Replaces an older socket file at `path` only when no process answers on it: a stale file left
// by a killed helper must not stop the next one, but a live helper keeps its socket, and any
// other kind of file there is left alone.
bool clear_stale_socket(const std::string& path, std::string& error);

}  // namespace computer_use
