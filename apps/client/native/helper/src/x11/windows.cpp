#include "x11/windows.hpp"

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

xcb_window_t toplevel_of(Display& display, xcb_window_t window) {
  xcb_window_t current = window;
  for (int depth = 0; depth < 16; ++depth) {
    auto tree = reply(xcb_query_tree_reply(display.connection(), xcb_query_tree(display.connection(), current), nullptr));
    if (!tree) return 0;
    if (tree->parent == display.root() || tree->parent == XCB_WINDOW_NONE) return current;
    current = tree->parent;
  }
  return 0;
}

// The window's inside on the screen, and the width of its border.
std::optional<std::pair<Rect, int>> rect_on_root(Display& display, xcb_window_t window) {
  auto connection = display.connection();
  auto geometry_cookie = xcb_get_geometry(connection, window);
  auto position_cookie = xcb_translate_coordinates(connection, window, display.root(), 0, 0);
  auto geometry = reply(xcb_get_geometry_reply(connection, geometry_cookie, nullptr));
  auto position = reply(xcb_translate_coordinates_reply(connection, position_cookie, nullptr));
  if (!geometry || !position) return std::nullopt;
  return std::pair{Rect{position->dst_x, position->dst_y, geometry->width, geometry->height},
                   static_cast<int>(geometry->border_width)};
}

struct Pending {
  xcb_window_t window;
  xcb_get_property_cookie_t pid, wm_class, net_name, name, app_id, frame_extents, state;
  xcb_get_window_attributes_cookie_t attributes;
};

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
  // Every question goes out before the first answer is read: one round trip for all windows.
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
                       xcb_get_window_attributes(connection, window)});
  }
  xcb_atom_t hidden_atom = display.atom("_NET_WM_STATE_HIDDEN");
  std::vector<WindowInfo> described;
  for (const Pending& asked : pending) {
    auto pid = answer(display, asked.pid);
    auto wm_class = answer(display, asked.wm_class);
    auto net_name = answer(display, asked.net_name);
    auto name = answer(display, asked.name);
    auto app_id = answer(display, asked.app_id);
    auto frame_extents = answer(display, asked.frame_extents);
    auto state = answer(display, asked.state);
    auto attributes = reply(xcb_get_window_attributes_reply(connection, asked.attributes, nullptr));
    if (!attributes) continue;  // the window is gone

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
    for (uint32_t atom : cardinals_of(state.get())) info.hidden = info.hidden || atom == hidden_atom;

    auto inside = rect_on_root(display, asked.window);
    info.toplevel = toplevel_of(display, asked.window);
    auto toplevel_inside = info.toplevel ? rect_on_root(display, info.toplevel) : std::nullopt;
    if (!inside || !toplevel_inside) continue;
    const Rect* rect = &inside->first;
    // The toplevel's pixels begin at the outer edge of its border.
    Rect toplevel_origin{toplevel_inside->first.x - toplevel_inside->second, toplevel_inside->first.y - toplevel_inside->second, 0, 0};
    const Rect* toplevel_rect = &toplevel_origin;
    // Client-side decorations draw their shadow inside the window; it is not the window's content.
    auto extents = cardinals_of(frame_extents.get());
    int left = 0, right = 0, top = 0, bottom = 0;
    if (extents.size() == 4) {
      left = static_cast<int>(extents[0]), right = static_cast<int>(extents[1]);
      top = static_cast<int>(extents[2]), bottom = static_cast<int>(extents[3]);
    }
    info.frame = {rect->x + left, rect->y + top, std::max(1, rect->w - left - right), std::max(1, rect->h - top - bottom)};
    info.in_toplevel = {info.frame.x - toplevel_rect->x, info.frame.y - toplevel_rect->y, info.frame.w, info.frame.h};
    described.push_back(std::move(info));
  }
  return described;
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
  std::vector<std::pair<xcb_get_window_attributes_cookie_t, xcb_get_geometry_cookie_t>> cookies;
  for (int i = 0; i < count; ++i)
    cookies.emplace_back(xcb_get_window_attributes(connection, children[i]), xcb_get_geometry(connection, children[i]));
  std::vector<StackEntry> entries;
  for (int i = 0; i < count; ++i) {
    auto attributes = reply(xcb_get_window_attributes_reply(connection, cookies[i].first, nullptr));
    auto geometry = reply(xcb_get_geometry_reply(connection, cookies[i].second, nullptr));
    if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
    if (attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY) continue;
    int border = geometry->border_width;
    entries.push_back({children[i], attributes->override_redirect != 0,
                       Rect{geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border}});
  }
  return entries;
}

}  // namespace computer_use::x11

#include <xcb/shape.h>

namespace computer_use::x11 {

bool input_transparent(Display& display, xcb_window_t window) {
  auto connection = display.connection();
  const xcb_query_extension_reply_t* shape = xcb_get_extension_data(connection, &xcb_shape_id);
  if (!shape || !shape->present) return false;
  auto cookie = xcb_shape_get_rectangles(connection, window, XCB_SHAPE_SK_INPUT);
  auto rectangles = reply(xcb_shape_get_rectangles_reply(connection, cookie, nullptr));
  return rectangles && xcb_shape_get_rectangles_rectangles_length(rectangles.get()) == 0;
}

}  // namespace computer_use::x11

#include <thread>

namespace computer_use::x11 {

bool activate(Display& display, xcb_window_t window, std::chrono::steady_clock::time_point deadline) {
  if (active_window(display) == window) return true;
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
  while (std::chrono::steady_clock::now() < deadline) {
    if (active_window(display) == window) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return active_window(display) == window;
}

}  // namespace computer_use::x11
