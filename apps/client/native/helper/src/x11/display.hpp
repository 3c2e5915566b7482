#pragma once
// The helper's connection to the X server (X11, or XWayland under a Wayland session). XCB is
// thread-safe and reports errors per request, so one connection serves every worker thread and a
// window that vanishes mid-request is an error value, never a crash.

#include <xcb/xcb.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace computer_use::x11 {

class Display {
 public:
  // Opens $DISPLAY; gives null and the reason when no X server can be reached.
  static std::shared_ptr<Display> open(std::string& error);
  ~Display();
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  xcb_connection_t* connection() const { return connection_; }
  xcb_window_t root() const { return root_; }
  int root_width() const { return root_width_; }
  int root_height() const { return root_height_; }
  bool broken() const { return xcb_connection_has_error(connection_) != 0; }

  bool has_composite() const { return composite_; }
  bool has_shm() const { return shm_; }
  bool has_xtest() const { return xtest_; }
  bool has_randr() const { return randr_; }
  bool is_xwayland() const { return xwayland_; }

  // The atom of a name, interned once.
  xcb_atom_t atom(const char* name);
  // One round trip, so that every request sent before it has been carried out.
  void sync();

 private:
  Display() = default;

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  int root_width_ = 0, root_height_ = 0;
  bool composite_ = false, shm_ = false, xtest_ = false, randr_ = false, xwayland_ = false;
  std::mutex atoms_mutex_;
  std::map<std::string, xcb_atom_t> atoms_;
};

// The display, opened on first use and again when the server connection broke.
class DisplayHolder {
 public:
  std::shared_ptr<Display> get(std::string& error);

 private:
  std::mutex mutex_;
  std::shared_ptr<Display> display_;
};

}  // namespace computer_use::x11
