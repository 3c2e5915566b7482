#include "x11/input.hpp"

#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>

namespace computer_use::x11 {

namespace {

using namespace std::chrono_literals;

// Clients re-read the keyboard map when it changes; a key pressed before they did would be
// looked up in the old map.
constexpr auto kRemapSettle = 40ms;
constexpr auto kClickGap = 30ms;

xkb_keysym_t modifier_keysym(Modifier modifier) {
  switch (modifier) {
    case Modifier::Shift:
      return XKB_KEY_Shift_L;
    case Modifier::Control:
      return XKB_KEY_Control_L;
    case Modifier::Alt:
      return XKB_KEY_Alt_L;
    case Modifier::Super:
      return XKB_KEY_Super_L;
  }
  return XKB_KEY_NoSymbol;
}

}  // namespace

// The server's keyboard map, read afresh for every sequence.
struct Input::Keymap {
  xcb_keycode_t min = 8, max = 255;
  int per_code = 0;
  std::vector<xcb_keysym_t> syms;

  static Keymap read(xcb_connection_t* connection) {
    Keymap map;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    map.min = setup->min_keycode;
    map.max = setup->max_keycode;
    auto cookie = xcb_get_keyboard_mapping(connection, map.min, static_cast<uint8_t>(map.max - map.min + 1));
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> reply(
        xcb_get_keyboard_mapping_reply(connection, cookie, nullptr), &std::free);
    if (!reply) return map;
    map.per_code = reply->keysyms_per_keycode;
    xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    map.syms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply.get()));
    return map;
  }

  xcb_keysym_t at(unsigned code, int level) const {
    std::size_t index = static_cast<std::size_t>(code - min) * per_code + level;
    return level < per_code && index < syms.size() ? syms[index] : 0;
  }

  // The keycode and whether shift is needed, for a keysym on the first two levels.
  std::optional<std::pair<unsigned, bool>> find(xcb_keysym_t keysym) const {
    for (int level = 0; level < std::min(per_code, 2); ++level)
      for (unsigned code = min; code <= max; ++code)
        if (at(code, level) == keysym) return std::pair{code, level == 1};
    return std::nullopt;
  }

  // Gives the lent codes their keysyms (or takes them back) in one request over the codes between
  // them, the others keeping what they hold.
  void rewrite(xcb_connection_t* connection, const std::map<xkb_keysym_t, unsigned>& lent, bool give) const {
    if (lent.empty() || per_code == 0) return;
    unsigned low = max, high = min;
    for (const auto& [keysym, code] : lent) low = std::min(low, code), high = std::max(high, code);
    std::vector<xcb_keysym_t> rows;
    for (unsigned code = low; code <= high; ++code)
      for (int level = 0; level < per_code; ++level) rows.push_back(at(code, level));
    for (const auto& [keysym, code] : lent)
      for (int level = 0; level < per_code; ++level)
        rows[(code - low) * per_code + level] = give && level < 2 ? keysym : 0;
    xcb_change_keyboard_mapping(connection, static_cast<uint8_t>(high - low + 1), static_cast<xcb_keycode_t>(low),
                                static_cast<uint8_t>(per_code), rows.data());
  }

  std::vector<unsigned> spare_codes() const {
    std::vector<unsigned> spare;
    for (unsigned code = max; code >= min && code > 8; --code) {
      bool empty = true;
      for (int level = 0; level < per_code; ++level) empty = empty && at(code, level) == 0;
      if (empty) spare.push_back(code);
    }
    return spare;
  }
};

std::mutex& Input::lock() {
  static std::mutex mutex;
  return mutex;
}

void Input::move(int x, int y) {
  xcb_test_fake_input(display_->connection(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, display_->root(),
                      static_cast<int16_t>(x), static_cast<int16_t>(y), 0);
}

void Input::press(Button button) {
  xcb_test_fake_input(display_->connection(), XCB_BUTTON_PRESS, static_cast<uint8_t>(button), XCB_CURRENT_TIME,
                      XCB_WINDOW_NONE, 0, 0, 0);
}

void Input::release(Button button) {
  xcb_test_fake_input(display_->connection(), XCB_BUTTON_RELEASE, static_cast<uint8_t>(button), XCB_CURRENT_TIME,
                      XCB_WINDOW_NONE, 0, 0, 0);
}

void Input::key(unsigned keycode, bool down) {
  xcb_test_fake_input(display_->connection(), down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, static_cast<uint8_t>(keycode),
                      XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
}

void Input::hold(const std::vector<Modifier>& modifiers, bool down) {
  Keymap map = Keymap::read(display_->connection());
  auto each = [&](Modifier modifier) {
    if (auto code = map.find(modifier_keysym(modifier))) key(code->first, down);
  };
  if (down)
    for (auto m = modifiers.begin(); m != modifiers.end(); ++m) each(*m);
  else
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) each(*m);
}

void Input::click(Button button, int count, const std::vector<Modifier>& modifiers) {
  hold(modifiers, true);
  for (int i = 0; i < count; ++i) {
    press(button);
    release(button);
    flush();
    if (i + 1 < count) std::this_thread::sleep_for(kClickGap);
  }
  hold(modifiers, false);
  flush();
  settle();
}

void Input::settle(std::chrono::milliseconds limit) {
  auto connection = display_->connection();
  auto until = std::chrono::steady_clock::now() + limit;
  while (true) {
    std::unique_ptr<xcb_grab_pointer_reply_t, decltype(&std::free)> reply(
        xcb_grab_pointer_reply(connection,
                               xcb_grab_pointer(connection, 0, display_->root(), 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                                XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
                               nullptr),
        &std::free);
    if (!reply) return;
    if (reply->status == XCB_GRAB_STATUS_SUCCESS) {
      xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
      flush();
      return;
    }
    bool held = reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED || reply->status == XCB_GRAB_STATUS_FROZEN;
    if (!held || std::chrono::steady_clock::now() >= until) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool Input::combo(const KeyCombo& combo, std::string& error) {
  Keymap map = Keymap::read(display_->connection());
  std::vector<Modifier> modifiers = combo.modifiers;
  std::optional<std::pair<unsigned, bool>> target;
  std::optional<unsigned> lent;
  if (combo.key != XKB_KEY_NoSymbol) {
    target = map.find(combo.key);
    if (!target) {
      auto spare = map.spare_codes();
      if (spare.empty()) {
        error = "The keyboard map has no room for that key.";
        return false;
      }
      lent = spare.front();
      xcb_keysym_t syms[2] = {combo.key, combo.key};
      xcb_change_keyboard_mapping(display_->connection(), 1, static_cast<xcb_keycode_t>(*lent), 2, syms);
      flush();
      std::this_thread::sleep_for(kRemapSettle);
      map = Keymap::read(display_->connection());
      target = std::pair{*lent, false};
    }
    if (target->second && std::find(modifiers.begin(), modifiers.end(), Modifier::Shift) == modifiers.end())
      modifiers.push_back(Modifier::Shift);
  }
  hold(modifiers, true);
  if (target) {
    key(target->first, true);
    key(target->first, false);
  }
  hold(modifiers, false);
  flush();
  if (lent) {
    std::this_thread::sleep_for(kRemapSettle);
    if (catch_up_) catch_up_();
    xcb_keysym_t none[2] = {0, 0};
    xcb_change_keyboard_mapping(display_->connection(), 1, static_cast<xcb_keycode_t>(*lent), 2, none);
    flush();
  }
  return true;
}

bool Input::type(const std::vector<char32_t>& text, std::chrono::steady_clock::time_point deadline, std::string& error) {
  xcb_connection_t* connection = display_->connection();
  Keymap map = Keymap::read(connection);
  std::vector<unsigned> spare = map.spare_codes();
  std::size_t at = 0;
  while (at < text.size()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      error = "Typing ran out of time after " + std::to_string(at) + " of " + std::to_string(text.size()) +
              " characters; type the rest in another action.";
      return false;
    }
    // Lend spare keycodes to the characters the map lacks, as many as fit at once.
    std::map<xkb_keysym_t, unsigned> lent;
    std::size_t end = at;
    for (; end < text.size(); ++end) {
      xkb_keysym_t keysym = keysym_for(text[end]);
      if (keysym == XKB_KEY_NoSymbol) {
        error = "A character of the text has no keysym.";
        return false;
      }
      if (map.find(keysym) || lent.count(keysym)) continue;
      if (lent.size() == spare.size()) break;
      lent.emplace(keysym, spare[lent.size()]);
    }
    if (end == at) {
      error = "The keyboard map has no room for the text's characters.";
      return false;
    }
    // Each change of the map makes every client, the window manager included, reload it, and the
    // window manager holds the next click until it has; so all lent codes change in one request.
    if (!lent.empty()) {
      map.rewrite(connection, lent, true);
      flush();
      std::this_thread::sleep_for(kRemapSettle);
    }
    Keymap current = Keymap::read(connection);
    for (std::size_t i = at; i < end; ++i) {
      xkb_keysym_t keysym = keysym_for(text[i]);
      auto found = current.find(keysym);
      if (!found) {
        error = "A character could not be given a key.";
        return false;
      }
      std::vector<Modifier> shift;
      if (found->second) shift.push_back(Modifier::Shift);
      hold(shift, true);
      key(found->first, true);
      key(found->first, false);
      hold(shift, false);
    }
    flush();
    if (!lent.empty()) {
      std::this_thread::sleep_for(kRemapSettle);
      if (catch_up_) catch_up_();
      map.rewrite(connection, lent, false);
      flush();
    }
    at = end;
  }
  return true;
}

void Input::flush() { display_->sync(); }

std::optional<std::pair<int, int>> Input::pointer() {
  auto connection = display_->connection();
  std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> reply(
      xcb_query_pointer_reply(connection, xcb_query_pointer(connection, display_->root()), nullptr), &std::free);
  if (!reply) return std::nullopt;
  return std::pair{static_cast<int>(reply->root_x), static_cast<int>(reply->root_y)};
}

}  // namespace computer_use::x11
