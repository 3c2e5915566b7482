#pragma once
// The single-instance guard's lock: an exclusive lock on a file of the user's runtime folder
// (XDG_RUNTIME_DIR, else the user's cache folder), held until the process ends. The session bus
// hands a second launch over to the first; where no bus is found the lock alone keeps a second
// instance from running, and beside a bus it keeps an instance that found none from running with
// one that found one. Main thread.

#include <filesystem>
#include <optional>
#include <string>

namespace framework::detail {

// XDG_RUNTIME_DIR when set; else XDG_CACHE_HOME, else HOME/.cache; nothing without any of them.
std::optional<std::filesystem::path> runtime_folder();

struct InstanceLock {
  enum class Outcome { Taken, HeldElsewhere, Unavailable } outcome;
  int fd = -1;  // while taken: the open lock file (close-on-exec, so no child inherits it)
};

// Takes the lock of the application `identifier`, creating the folder (0700) and the file (0600).
// Unavailable when no folder is known or the file cannot be opened: the caller runs unguarded.
InstanceLock take_instance_lock(const std::string& identifier);

}  // namespace framework::detail
