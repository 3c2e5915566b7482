#include "x11/windows.hpp"

#include <xcb/shape.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace computer_use::x11 {

namespace {

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
Reply<T> reply(T* raw) {
  return Reply<T>(raw, &std::free);
}

xcb_get_property_cookie_t ask(Display& display, xcb_window_t window, const char* name, xcb_atom_t type,
                              uint32_t length = 1024) {
  return xcb_get_property(display.connection(), 0, window, display.atom(name), type, 0, length);
}

Reply<xcb_get_property_reply_t> answer(Display& display, xcb_get_property_cookie_t cookie) {
  return reply(xcb_get_property_reply(display.connection(), cookie, nullptr));
}

std::string text_of(const xcb_get_property_reply_t* property) {
  if (!property || property->format != 8) return {};
  auto data = static_cast<const char*>(xcb_get_property_value(property));
  return std::string(data, static_cast<std::size_t>(xcb_get_property_value_length(property)));
}

std::vector<uint32_t> cardinals_of(const xcb_get_property_reply_t* property) {
  if (!property || property->format != 32) return {};
  auto data = static_cast<const uint32_t*>(xcb_get_property_value(property));
  int count = xcb_get_property_value_length(property) / 4;
  return std::vector<uint32_t>(data, data + count);
}

struct Pending {
  xcb_window_t window;
  xcb_get_property_cookie_t pid, wm_class, net_name, name, app_id, frame_extents, state;
  xcb_get_window_attributes_cookie_t attributes;
  xcb_get_geometry_cookie_t geometry;
  xcb_translate_coordinates_cookie_t position;
  xcb_query_tree_cookie_t tree;
  xcb_shape_get_rectangles_cookie_t shape;  // sequence 0 when the server has no SHAPE extension
};

bool shape_present(Display& display) {
  const xcb_query_extension_reply_t* shape = xcb_get_extension_data(display.connection(), &xcb_shape_id);
  return shape && shape->present;
}

}  // namespace

std::vector<xcb_window_t> client_windows(Display& display) {
  for (const char* name : {"_NET_CLIENT_LIST_STACKING", "_NET_CLIENT_LIST"}) {
    auto property = answer(display, ask(display, display.root(), name, XCB_ATOM_WINDOW, 4096));
    auto ids = cardinals_of(property.get());
    if (property && property->type != XCB_ATOM_NONE) return std::vector<xcb_window_t>(ids.begin(), ids.end());
  }
  return {};
}

xcb_window_t active_window(Display& display) {
  auto ids = cardinals_of(answer(display, ask(display, display.root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW)).get());
  return ids.empty() ? 0 : ids.front();
}

bool window_manager_present(Display& display) {
  auto ids = cardinals_of(answer(display, ask(display, display.root(), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW)).get());
  return !ids.empty() && ids.front() != 0;
}

std::int64_t window_pid(Display& display, xcb_window_t window) {
  auto values = cardinals_of(answer(display, ask(display, window, "_NET_WM_PID", XCB_ATOM_CARDINAL)).get());
  return values.empty() ? 0 : static_cast<std::int64_t>(values.front());
}

std::vector<WindowInfo> describe_windows(Display& display, const std::vector<xcb_window_t>& windows) {
  auto connection = display.connection();
  xcb_atom_t utf8 = display.atom("UTF8_STRING");
  // Every question of a step goes out before the first answer is read: a listing costs a few
  // round trips whatever the number of windows.
  std::vector<Pending> pending;
  pending.reserve(windows.size());
  for (xcb_window_t window : windows) {
    pending.push_back({window,
                       ask(display, window, "_NET_WM_PID", XCB_ATOM_CARDINAL),
                       ask(display, window, "WM_CLASS", XCB_ATOM_STRING),
                       ask(display, window, "_NET_WM_NAME", utf8),
                       ask(display, window, "WM_NAME", XCB_ATOM_ANY),
                       ask(display, window, "_GTK_APPLICATION_ID", utf8),
                       ask(display, window, "_GTK_FRAME_EXTENTS", XCB_ATOM_CARDINAL),
                       ask(display, window, "_NET_WM_STATE", XCB_ATOM_ATOM),
                       xcb_get_window_attributes(connection, window),
                       xcb_get_geometry(connection, window),
                       xcb_translate_coordinates(connection, window, display.root(), 0, 0),
                       xcb_query_tree(connection, window),
                       shape_present(display) ? xcb_shape_get_rectangles(connection, window, XCB_SHAPE_SK_INPUT)
                                              : xcb_shape_get_rectangles_cookie_t{0}});
  }
  xcb_atom_t hidden_atom = display.atom("_NET_WM_STATE_HIDDEN");
  std::vector<WindowInfo> described;
  std::vector<Rect> insides;
  std::vector<xcb_window_t> parents;
  for (const Pending& asked : pending) {
    auto pid = answer(display, asked.pid);
    auto wm_class = answer(display, asked.wm_class);
    auto net_name = answer(display, asked.net_name);
    auto name = answer(display, asked.name);
    auto app_id = answer(display, asked.app_id);
    auto frame_extents = answer(display, asked.frame_extents);
    auto state = answer(display, asked.state);
    auto attributes = reply(xcb_get_window_attributes_reply(connection, asked.attributes, nullptr));
    auto geometry = reply(xcb_get_geometry_reply(connection, asked.geometry, nullptr));
    auto position = reply(xcb_translate_coordinates_reply(connection, asked.position, nullptr));
    auto tree = reply(xcb_query_tree_reply(connection, asked.tree, nullptr));
    std::optional<bool> transparent;
    if (asked.shape.sequence) {
      auto shape = reply(xcb_shape_get_rectangles_reply(connection, asked.shape, nullptr));
      transparent = shape && xcb_shape_get_rectangles_rectangles_length(shape.get()) == 0;
    }
    if (!attributes || !geometry || !position || !tree) continue;  // the window is gone

    WindowInfo info;
    info.id = asked.window;
    if (auto values = cardinals_of(pid.get()); !values.empty()) info.pid = values.front();
    std::string classes = text_of(wm_class.get());
    std::size_t split = classes.find('\0');
    info.wm_instance = classes.substr(0, split);
    if (split != std::string::npos) info.wm_class = std::string(classes.c_str() + split + 1);
    info.title = text_of(net_name.get());
    if (info.title.empty()) info.title = text_of(name.get());
    info.gtk_application_id = text_of(app_id.get());
    info.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    info.input_transparent = transparent.value_or(false);
    for (uint32_t atom : cardinals_of(state.get())) info.hidden = info.hidden || atom == hidden_atom;
    // Client-side decorations draw their shadow inside the window; it is not the window's content.
    Rect inside{position->dst_x, position->dst_y, geometry->width, geometry->height};
    auto extents = cardinals_of(frame_extents.get());
    int left = 0, right = 0, top = 0, bottom = 0;
    if (extents.size() == 4) {
      left = static_cast<int>(extents[0]), right = static_cast<int>(extents[1]);
      top = static_cast<int>(extents[2]), bottom = static_cast<int>(extents[3]);
    }
    info.frame = {inside.x + left, inside.y + top, std::max(1, inside.w - left - right), std::max(1, inside.h - top - bottom)};
    info.toplevel = tree->parent == display.root() ? info.id : 0;
    parents.push_back(tree->parent);
    described.push_back(std::move(info));
  }

  // Up the tree to each window's ancestor among the root's children, a level at a time.
  for (int depth = 0; depth < 16; ++depth) {
    std::vector<std::pair<std::size_t, xcb_query_tree_cookie_t>> asked;
    for (std::size_t i = 0; i < described.size(); ++i)
      if (!described[i].toplevel && parents[i] != XCB_WINDOW_NONE) asked.emplace_back(i, xcb_query_tree(connection, parents[i]));
    if (asked.empty()) break;
    for (auto& [i, cookie] : asked) {
      auto tree = reply(xcb_query_tree_reply(connection, cookie, nullptr));
      if (!tree) {
        parents[i] = XCB_WINDOW_NONE;
      } else if (tree->parent == display.root()) {
        described[i].toplevel = parents[i];
      } else {
        parents[i] = tree->parent;
      }
    }
  }

  // Where each toplevel's pixels begin: the outer edge of its border.
  std::vector<std::pair<xcb_get_geometry_cookie_t, xcb_translate_coordinates_cookie_t>> origins;
  for (const WindowInfo& info : described)
    origins.emplace_back(xcb_get_geometry(connection, info.toplevel),
                         xcb_translate_coordinates(connection, info.toplevel, display.root(), 0, 0));
  std::vector<WindowInfo> placed;
  for (std::size_t i = 0; i < described.size(); ++i) {
    auto geometry = reply(xcb_get_geometry_reply(connection, origins[i].first, nullptr));
    auto position = reply(xcb_translate_coordinates_reply(connection, origins[i].second, nullptr));
    WindowInfo& info = described[i];
    if (!info.toplevel || !geometry || !position) continue;
    int border = geometry->border_width;
    info.in_toplevel = {info.frame.x - (position->dst_x - border), info.frame.y - (position->dst_y - border), info.frame.w,
                        info.frame.h};
    placed.push_back(std::move(info));
  }
  return placed;
}

std::optional<WindowInfo> describe_window(Display& display, xcb_window_t window) {
  auto described = describe_windows(display, {window});
  if (described.empty()) return std::nullopt;
  return std::move(described.front());
}

std::vector<StackEntry> stacking(Display& display) {
  auto connection = display.connection();
  auto tree = reply(xcb_query_tree_reply(connection, xcb_query_tree(connection, display.root()), nullptr));
  if (!tree) return {};
  xcb_window_t* children = xcb_query_tree_children(tree.get());
  int count = xcb_query_tree_children_length(tree.get());
  bool shaped = shape_present(display);
  struct Asked {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_shape_get_rectangles_cookie_t shape;
  };
  std::vector<Asked> asked;
  for (int i = 0; i < count; ++i)
    asked.push_back({xcb_get_window_attributes(connection, children[i]), xcb_get_geometry(connection, children[i]),
                     shaped ? xcb_shape_get_rectangles(connection, children[i], XCB_SHAPE_SK_INPUT) : xcb_shape_get_rectangles_cookie_t{0}});
  std::vector<StackEntry> entries;
  for (int i = 0; i < count; ++i) {
    auto attributes = reply(xcb_get_window_attributes_reply(connection, asked[i].attributes, nullptr));
    auto geometry = reply(xcb_get_geometry_reply(connection, asked[i].geometry, nullptr));
    bool transparent = false;
    if (shaped) {
      auto shape = reply(xcb_shape_get_rectangles_reply(connection, asked[i].shape, nullptr));
      transparent = shape && xcb_shape_get_rectangles_rectangles_length(shape.get()) == 0;
    }
    if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
    if (attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY) continue;
    int border = geometry->border_width;
    entries.push_back({children[i], attributes->override_redirect != 0,
                       Rect{geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border}, transparent});
  }
  return entries;
}

}  // namespace computer_use::x11

#include <thread>

namespace computer_use::x11 {

bool activate(Display& display, xcb_window_t window, std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono_literals;
  if (active_window(display) == window) return true;
  auto request = [&] {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = display.atom("_NET_ACTIVE_WINDOW");
    message.data.data32[0] = 2;  // the request comes from a pager-like tool, which managers honour
    message.data.data32[1] = XCB_CURRENT_TIME;
    message.data.data32[2] = active_window(display);
    xcb_send_event(display.connection(), 0, display.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT, reinterpret_cast<const char*>(&message));
    display.sync();
  };
  // A window that maps meanwhile (a new window the manager focuses, a dialog) can take the focus
  // after the manager has given it to ours: the request is made again until it holds.
  constexpr auto kAskAgain = 250ms;
  auto asked = std::chrono::steady_clock::now();
  request();
  while (std::chrono::steady_clock::now() < deadline) {
    if (active_window(display) == window) return true;
    if (std::chrono::steady_clock::now() - asked >= kAskAgain) {
      request();
      asked = std::chrono::steady_clock::now();
    }
    std::this_thread::sleep_for(20ms);
  }
  return active_window(display) == window;
}

}  // namespace computer_use::x11
