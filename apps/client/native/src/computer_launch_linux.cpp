#include "computer_launch.hpp"

namespace corvanta::computer_launch {

// GLib's launcher finds the application by its desktop-file id, which has the bundle-id form.
// An absolute path, so nothing on PATH can stand in for it.
Launcher platform_launcher() { return Launcher{"/usr/bin/gtk-launch", {}, std::chrono::seconds(10)}; }

}  // namespace corvanta::computer_launch
