#pragma once
// Key names and combinations as the agent writes them ("ctrl+shift+t", "Return", "alt+F4"), and
// the keysym of each character of typed text.

#include <xkbcommon/xkbcommon.h>

#include <optional>
#include <string>
#include <vector>

namespace computer_use::x11 {

enum class Modifier { Shift, Control, Alt, Super };

struct KeyCombo {
  std::vector<Modifier> modifiers;  // in the order written, without repeats
  xkb_keysym_t key = XKB_KEY_NoSymbol;  // NoSymbol: modifiers alone ("ctrl")
};

// One combination: names joined by "+", case-insensitive for the common names; the last part is
// the key. Modifiers: shift, ctrl/control, alt/option, super/win/meta; cmd/command mean ctrl.
std::optional<KeyCombo> parse_combo(const std::string& text, std::string& error);
// Several combinations separated by blanks: "ctrl+a Delete".
std::optional<std::vector<KeyCombo>> parse_combos(const std::string& text, std::string& error);

// The code points of UTF-8 text; absent when it is not valid UTF-8.
std::optional<std::vector<char32_t>> code_points(const std::string& utf8);
// The characters that type the text: its code points, with each line break written "\r\n" one
// character, so that it types one Return rather than two. Absent when it is not valid UTF-8.
std::optional<std::vector<char32_t>> typed_characters(const std::string& utf8);
// The keysym that types the character.
xkb_keysym_t keysym_for(char32_t character);

}  // namespace computer_use::x11
