#pragma once
// The installed desktop entries (XDG_DATA_HOME and XDG_DATA_DIRS "applications" folders, through
// GIO), and which of them a running application belongs to: the desktop id is the application's
// identity on Linux, as the bundle id is on macOS.

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace computer_use {

struct DesktopEntry {
  std::string id;  // the file's desktop id, without ".desktop"
  std::string name;
  std::string startup_wm_class;
  std::string executable;  // the base name of the program its Exec line runs
  std::string categories;  // as written: "System;TerminalEmulator;"
};

// What a running application tells about itself.
struct AppIdentity {
  std::string gtk_application_id;
  std::string wm_instance, wm_class;
  std::vector<std::string> executables;  // base names: the process image, then argv[0]
};

class DesktopEntries {
 public:
  // The entry of an application, tried in this order: its GTK application id, WM_CLASS against
  // StartupWMClass, WM_CLASS against desktop ids, and for applications without a GTK
  // application id their executable against Exec programs.
  std::optional<DesktopEntry> match(const AppIdentity& app);
  std::optional<DesktopEntry> find(const std::string& id);

 private:
  void refresh();

  std::mutex mutex_;
  std::chrono::steady_clock::time_point loaded_at_{};
  std::vector<DesktopEntry> entries_;
};

// The base names of a process's executable and of its argv[0].
std::vector<std::string> process_executables(long long pid);

}  // namespace computer_use
