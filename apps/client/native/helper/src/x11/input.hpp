#pragma once
// Pointer and keyboard input through the XTEST extension. One input sequence runs at a time
// (the caller holds `lock()`), so that two batches never interleave their key presses. Text is
// typed through keysyms: characters the keyboard map lacks are given a spare keycode for as long
// as they are being typed, and the map is put back afterwards.

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "x11/display.hpp"
#include "x11/keys.hpp"

namespace computer_use::x11 {

enum class Button { Left = 1, Middle = 2, Right = 3, WheelUp = 4, WheelDown = 5, WheelLeft = 6, WheelRight = 7 };

class Input {
 public:
  explicit Input(std::shared_ptr<Display> display) : display_(std::move(display)) {}

  static std::mutex& lock();

  void move(int x, int y);
  void press(Button button);
  void release(Button button);
  // `count` presses and releases at the pointer's position, with `modifiers` held.
  void click(Button button, int count, const std::vector<Modifier>& modifiers);
  void hold(const std::vector<Modifier>& modifiers, bool down);

  // False, with the reason, when a key has no keycode and none can be lent to it.
  bool combo(const KeyCombo& combo, std::string& error);
  // Stops, with the reason, when the deadline passes first.
  bool type(const std::vector<char32_t>& text, std::chrono::steady_clock::time_point deadline, std::string& error);
  // Runs before lent keycodes are taken back, to wait until the application has read the keys
  // typed with them: one that reads them later looks them up in the map put back, and they type
  // nothing. Without it, only a short pause.
  void set_catch_up(std::function<void()> wait) { catch_up_ = std::move(wait); }

  // Waits until the server has carried out every request sent so far.
  void flush();
  // Waits, at most `limit`, until no client holds the pointer. A window manager that focuses the
  // window clicked holds the pointer's events (a passive grab) until it has acted on the press
  // and lets the application have it; keys are not held, so keys sent at once would reach the
  // application before the click, and the widget focused before it. The application's own hold
  // of a pressed button ends once the release has reached it. A window manager busy elsewhere
  // (reloading the keymap after a remap, on a loaded machine) can hold it well past 500 ms.
  void settle(std::chrono::milliseconds limit = std::chrono::milliseconds(2000));
  std::optional<std::pair<int, int>> pointer();

 private:
  struct Keymap;
  void key(unsigned keycode, bool down);

  std::shared_ptr<Display> display_;
  std::function<void()> catch_up_;
};

}  // namespace computer_use::x11
