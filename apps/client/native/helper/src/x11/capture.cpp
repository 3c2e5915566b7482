/*
 * Captures a window's pixels through the X Composite and MIT-SHM extensions. capture checks the
 * display and window, has prepare redirect the root's children once per display, reads the
 * toplevel's named pixmap through read_window and read_area, then paints override-redirect windows
 * of the same process stacked above it onto the result. read_area uses one shared memory segment
 * kept across calls for a display, and falls back to plain GetImage when the server lacks SHM or
 * has refused an attach. mutex_ guards the redirect and the segment; the segment keeps only a weak
 * reference to its display, so release can skip the server-side detach once the display is gone.
 */
#include "x11/capture.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/composite.h>
#include <xcb/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace computer_use::x11 {

namespace {

using Free = decltype(&std::free);

// Captured data is copied as 32-bit words, so the window's depth must map to a 32-bits-per-pixel
// format; the first setup format with that depth decides.
bool supported_format(Display& display, xcb_window_t toplevel) {
  auto connection = display.connection();
  std::unique_ptr<xcb_get_geometry_reply_t, Free> geometry(
      xcb_get_geometry_reply(connection, xcb_get_geometry(connection, toplevel), nullptr), &std::free);
  if (!geometry) return false;
  const xcb_setup_t* setup = xcb_get_setup(connection);
  for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats))
    if (formats.data->depth == geometry->depth) return formats.data->bits_per_pixel == 32;
  return false;
}

// Copies source onto target at (left, top), skipping pixels outside target, so a popup reaching
// past the window's edge is clipped.
void paint_over(Pixels& target, const Pixels& source, int left, int top) {
  for (int y = 0; y < source.height; ++y) {
    int ty = top + y;
    if (ty < 0 || ty >= target.height) continue;
    for (int x = 0; x < source.width; ++x) {
      int tx = left + x;
      if (tx < 0 || tx >= target.width) continue;
      target.data[static_cast<std::size_t>(ty) * target.width + tx] = source.at(x, y);
    }
  }
}

}  // namespace

// id is the System V shm id, memory the local attach address, seg the server's id for the same
// segment.
struct Capturer::Segment {
  int id = -1;
  void* memory = nullptr;
  std::size_t size = 0;
  xcb_shm_seg_t seg = 0;
};

Capturer::Capturer() = default;
Capturer::~Capturer() { release_segment(); }

void Capturer::release_segment() {
  if (!segment_) return;
  // The detach is sent only while the segment's display is alive and unbroken; the local shmdt
  // happens either way.
  if (auto display = segment_display_.lock(); display && !display->broken()) {
    xcb_shm_detach(display->connection(), segment_->seg);
    xcb_flush(display->connection());
  }
  shmdt(segment_->memory);
  segment_.reset();
}

Capturer::Segment* Capturer::segment(const std::shared_ptr<Display>& display, std::size_t bytes) {
  if (shm_refused_ || !display->has_shm()) return nullptr;
  // The existing segment is reused when it belongs to this display and is large enough.
  if (segment_ && segment_display_.lock() == display && segment_->size >= bytes) return segment_.get();
  release_segment();
  // Whole screens fit without growing again; the segment is a few megabytes of address space.
  std::size_t size = std::max(bytes, static_cast<std::size_t>(display->root_width()) * display->root_height() * 4);
  auto made = std::make_unique<Segment>();
  made->size = size;
  made->id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  // A failed shmget or shmat returns null, and read_area reads over the connection instead.
  if (made->id < 0) return nullptr;
  made->memory = shmat(made->id, nullptr, 0);
  if (made->memory == reinterpret_cast<void*>(-1)) {
    shmctl(made->id, IPC_RMID, nullptr);
    return nullptr;
  }
  auto connection = display->connection();
  made->seg = xcb_generate_id(connection);
  // The checked attach waits for the server's reply, so a refusal is known before the segment is
  // ever used.
  xcb_generic_error_t* error = xcb_request_check(connection, xcb_shm_attach_checked(connection, made->seg, made->id, 0));
  // Once the server holds it, the segment is marked for removal: it goes with the last process
  // that has it attached, whatever way the helper ends.
  shmctl(made->id, IPC_RMID, nullptr);
  if (error) {
    std::free(error);
    shmdt(made->memory);
    // One refusal turns SHM off for the capturer's life, so every later read goes over the
    // connection.
    shm_refused_ = true;
    return nullptr;
  }
  segment_ = std::move(made);
  segment_display_ = display;
  return segment_.get();
}

// Reads a rectangle of a drawable as 32-bit pixels; through the shared segment when the server
// can use it, else over the connection.
std::optional<Pixels> Capturer::read_area(const std::shared_ptr<Display>& display, xcb_drawable_t drawable, const Rect& area) {
  auto connection = display->connection();
  Pixels pixels{area.w, area.h, {}};
  std::size_t bytes = static_cast<std::size_t>(area.w) * area.h * 4;
  // bytes is w*h*4: a 300x200 area needs 240000, written by the server at offset 0 of the segment.
  if (Segment* shared = segment(display, bytes)) {
    auto cookie = xcb_shm_get_image(connection, drawable, static_cast<int16_t>(area.x), static_cast<int16_t>(area.y),
                                    static_cast<uint16_t>(area.w), static_cast<uint16_t>(area.h), ~0u,
                                    XCB_IMAGE_FORMAT_Z_PIXMAP, shared->seg, 0);
    std::unique_ptr<xcb_shm_get_image_reply_t, Free> reply(xcb_shm_get_image_reply(connection, cookie, nullptr), &std::free);
    // A missing or short reply counts as failure, as does the plain path's short data below.
    if (!reply || reply->size < bytes) return std::nullopt;
    auto* first = static_cast<const std::uint32_t*>(shared->memory);
    pixels.data.assign(first, first + bytes / 4);
    return pixels;
  }
  auto cookie = xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<int16_t>(area.x),
                              static_cast<int16_t>(area.y), static_cast<uint16_t>(area.w), static_cast<uint16_t>(area.h), ~0u);
  std::unique_ptr<xcb_get_image_reply_t, Free> reply(xcb_get_image_reply(connection, cookie, nullptr), &std::free);
  if (!reply || static_cast<std::size_t>(xcb_get_image_data_length(reply.get())) < bytes) return std::nullopt;
  auto* first = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(reply.get()));
  pixels.data.assign(first, first + bytes / 4);
  return pixels;
}

// The pixels of a redirected top-level window within `area` (in the window's own coordinates).
std::optional<Pixels> Capturer::read_window(const std::shared_ptr<Display>& display, xcb_window_t toplevel, const Rect& area) {
  auto connection = display->connection();
  xcb_pixmap_t pixmap = xcb_generate_id(connection);
  // The named pixmap holds the window's off-screen contents, covered parts included, which exist
  // because prepare redirected the root's children.
  auto named = xcb_composite_name_window_pixmap_checked(connection, toplevel, pixmap);
  if (xcb_generic_error_t* error = xcb_request_check(connection, named)) {
    std::free(error);
    return std::nullopt;
  }
  auto pixels = read_area(display, pixmap, area);
  // Freed on both outcomes; the pixels have already been copied out.
  xcb_free_pixmap(connection, pixmap);
  return pixels;
}

void Capturer::prepare(const std::shared_ptr<Display>& display) {
  std::lock_guard lock(mutex_);
  // Redirects once per display; a different display object, such as one after a reconnect, is
  // redirected again.
  if (!display || !display->has_composite() || prepared_.lock() == display) return;
  // Automatic redirection keeps the screen looking as before while the server keeps each window's
  // contents in a pixmap.
  xcb_composite_redirect_subwindows(display->connection(), display->root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC);
  // Waits for the server so the redirect is in place before the first read.
  display->sync();
  prepared_ = display;
}

std::optional<Pixels> Capturer::capture(const std::shared_ptr<Display>& display, const WindowInfo& window, Answer& failure) {
  if (!display->has_composite()) {
    failure = Answer::failure(codes::capture_failed, "The X server has no Composite extension, so windows cannot be captured.");
    return std::nullopt;
  }
  prepare(display);
  // A window that is unmapped or hidden has no current contents to read.
  if (!window.viewable || window.hidden) {
    failure = Answer::failure(codes::window_not_viewable,
                              "The window is minimised or not shown. Focus it with focusWindow, then look again.");
    return std::nullopt;
  }
  if (!supported_format(*display, window.toplevel)) {
    failure = Answer::failure(codes::capture_failed, "The window's pixel format is not 24- or 32-bit colour.");
    return std::nullopt;
  }
  // prepare takes mutex_ itself, so it runs before this lock; the lock then covers the segment
  // through the window and popup reads.
  std::lock_guard lock(mutex_);
  auto pixels = read_window(display, window.toplevel, window.in_toplevel);
  if (!pixels) {
    failure = Answer::failure(codes::window_not_found, "The window closed while it was being captured.");
    return std::nullopt;
  }
  // Menus and tooltips are windows of their own above the application's window.
  auto stack = stacking(*display);
  bool above = false;
  for (const StackEntry& entry : stack) {
    if (entry.window == window.toplevel) {
      above = true;
      continue;
    }
    // Only override-redirect windows above the target are considered, and none when the window's
    // pid is unknown.
    if (!above || !entry.override_redirect || window.pid == 0) continue;
    Rect overlap = entry.rect.intersection(window.frame);
    // Popups are matched by process: an overlapping window of another process is left out.
    if (overlap.empty() || window_pid(*display, entry.window) != window.pid) continue;
    // area is the overlap in the popup's own coordinates, and paint_over places it relative to the
    // frame: an overlap at (500,300) on a frame at (400,200) lands at (100,100).
    Rect area{overlap.x - entry.rect.x, overlap.y - entry.rect.y, overlap.w, overlap.h};
    // A popup that closes meanwhile yields no pixels and is skipped.
    if (auto popup = read_window(display, entry.window, area))
      paint_over(*pixels, *popup, overlap.x - window.frame.x, overlap.y - window.frame.y);
  }
  return pixels;
}

}  // namespace computer_use::x11
