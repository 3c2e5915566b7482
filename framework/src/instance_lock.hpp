#pragma once
// The single-instance guard's lock: an exclusive lock on a file of the user's runtime folder
// (XDG_RUNTIME_DIR), else of the application's data folder, held until the process ends. The
// session bus hands a second launch over to the first; where no bus is found the lock alone keeps
// a second instance from running, and beside a bus it keeps an instance that found none from
// running with one that found one. Main thread.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace framework::detail {

// The folders the lock of `identifier` is taken in, the first that serves: XDG_RUNTIME_DIR when
// set, then the application's data folder (XDG_DATA_HOME, else HOME/.local/share, with the
// identifier); none without any of them.
std::vector<std::filesystem::path> lock_folders(const std::string& identifier);

struct InstanceLock {
  enum class Outcome { Taken, HeldElsewhere, Unavailable } outcome;
  int fd = -1;  // while taken: the open lock file (close-on-exec, so no child inherits it)
};

// Takes the lock of the application `identifier`, creating the folder (0700) and the file (0600);
// a folder where the file cannot be opened gives way to the next. Unavailable when no folder
// serves.
InstanceLock take_instance_lock(const std::string& identifier);

}  // namespace framework::detail
