#pragma once
// A window's own pixels, read from the off-screen copy that the Composite extension keeps of
// every top-level window, so that what covers the window (other windows, the agent cursor) is
// not in them. The popups of the same application that lie over the window (menus, tooltips)
// are painted in, as the user sees them.

#include <memory>
#include <mutex>
#include <optional>

#include "answer.hpp"
#include "image/pixels.hpp"
#include "x11/display.hpp"
#include "x11/windows.hpp"

namespace computer_use::x11 {

class Capturer {
 public:
  // Asks the server to keep every top-level window off screen (automatic redirection: the screen
  // looks the same). Done once per display connection, as early as possible, so that windows have
  // painted their covered parts by the first capture.
  void prepare(const std::shared_ptr<Display>& display);

  // The window's pixels, or a failure answer.
  std::optional<Pixels> capture(const std::shared_ptr<Display>& display, const WindowInfo& window, Answer& failure);

  Capturer();
  ~Capturer();
  Capturer(const Capturer&) = delete;
  Capturer& operator=(const Capturer&) = delete;

 private:
  // The shared memory the server copies pixels into, kept from one capture to the next: a new
  // segment for every capture costs the kernel and the server far more than the copy itself.
  struct Segment;
  std::optional<Pixels> read_window(const std::shared_ptr<Display>& display, xcb_window_t toplevel, const Rect& area);
  std::optional<Pixels> read_area(const std::shared_ptr<Display>& display, xcb_drawable_t drawable, const Rect& area);
  Segment* segment(const std::shared_ptr<Display>& display, std::size_t bytes);
  void release_segment();

  std::mutex mutex_;
  std::weak_ptr<Display> prepared_;
  std::unique_ptr<Segment> segment_;
  std::weak_ptr<Display> segment_display_;
  bool shm_refused_ = false;  // the server cannot attach our memory (a remote display)
};

}  // namespace computer_use::x11
