#include "x11/display.hpp"

#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>

namespace computer_use::x11 {

namespace {

bool extension_present(xcb_connection_t* connection, xcb_extension_t* extension) {
  const xcb_query_extension_reply_t* reply = xcb_get_extension_data(connection, extension);
  return reply && reply->present;
}

bool named_extension_present(xcb_connection_t* connection, const char* name) {
  auto cookie = xcb_query_extension(connection, static_cast<uint16_t>(std::strlen(name)), name);
  xcb_query_extension_reply_t* reply = xcb_query_extension_reply(connection, cookie, nullptr);
  bool present = reply && reply->present;
  std::free(reply);
  return present;
}

}  // namespace

std::shared_ptr<Display> Display::open(std::string& error) {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) {
    error = "No X display is set (DISPLAY is empty).";
    return nullptr;
  }
  int screen_number = 0;
  xcb_connection_t* connection = xcb_connect(name, &screen_number);
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    error = std::string("The X display ") + name + " cannot be opened.";
    return nullptr;
  }
  std::shared_ptr<Display> display(new Display());
  display->connection_ = connection;
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screen_number && screens.rem; ++i) xcb_screen_next(&screens);
  display->root_ = screens.data->root;
  display->root_width_ = screens.data->width_in_pixels;
  display->root_height_ = screens.data->height_in_pixels;

  xcb_prefetch_extension_data(connection, &xcb_composite_id);
  xcb_prefetch_extension_data(connection, &xcb_shm_id);
  xcb_prefetch_extension_data(connection, &xcb_test_id);
  xcb_prefetch_extension_data(connection, &xcb_randr_id);
  display->composite_ = extension_present(connection, &xcb_composite_id);
  if (display->composite_) {
    // The extension answers only once the client has said which version it speaks.
    auto version = xcb_composite_query_version_reply(connection, xcb_composite_query_version(connection, 0, 4), nullptr);
    display->composite_ = version && (version->major_version > 0 || version->minor_version >= 2);
    std::free(version);
  }
  display->shm_ = extension_present(connection, &xcb_shm_id);
  display->xtest_ = extension_present(connection, &xcb_test_id);
  display->randr_ = extension_present(connection, &xcb_randr_id);
  if (display->randr_) {
    auto version = xcb_randr_query_version_reply(connection, xcb_randr_query_version(connection, 1, 5), nullptr);
    display->randr_ = version && (version->major_version > 1 || version->minor_version >= 5);
    std::free(version);
  }
  display->xwayland_ = named_extension_present(connection, "XWAYLAND");
  return display;
}

Display::~Display() { xcb_disconnect(connection_); }

xcb_atom_t Display::atom(const char* name) {
  std::lock_guard lock(atoms_mutex_);
  auto found = atoms_.find(name);
  if (found != atoms_.end()) return found->second;
  auto cookie = xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection_, cookie, nullptr);
  xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
  std::free(reply);
  if (atom != XCB_ATOM_NONE) atoms_.emplace(name, atom);
  return atom;
}

void Display::sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

std::shared_ptr<Display> DisplayHolder::get(std::string& error) {
  std::lock_guard lock(mutex_);
  if (display_ && !display_->broken()) return display_;
  display_ = Display::open(error);
  return display_;
}

}  // namespace computer_use::x11
