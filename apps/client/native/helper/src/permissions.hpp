#pragma once
// What the helper may do on this desktop, the Linux meaning of the two permissions the client
// asks about: "screenRecording" is whether the X display (X11, or XWayland under Wayland) can be
// captured, "accessibility" whether the AT-SPI bus answers with toolkit accessibility on.

#include <string>

#include "desktop.hpp"

namespace computer_use {

struct Permissions {
  bool accessibility = false;
  bool screen_recording = false;
  std::string display_server;  // "x11", "xwayland", "wayland" or "none"
  json details;                // the facts behind both answers
};

Permissions check_permissions(Desktop& desktop);

// The same without a word to the accessibility bus: the display is checked now, and
// "accessibility" is what the last full check found (false before the first one). The client's
// probe of the helper ("diagnostics") gives it a second, and the bus may take longer than that
// or never answer.
Permissions display_permissions(Desktop& desktop);

}  // namespace computer_use
