#include "x11/keys.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "ascii.hpp"

namespace computer_use::x11 {

namespace {

std::optional<Modifier> modifier_named(const std::string& name) {
  static const std::array<std::pair<const char*, Modifier>, 12> names = {{
      {"shift", Modifier::Shift},   {"ctrl", Modifier::Control}, {"control", Modifier::Control},
      {"cmd", Modifier::Control},   {"command", Modifier::Control}, {"alt", Modifier::Alt},
      {"option", Modifier::Alt},    {"opt", Modifier::Alt},        {"super", Modifier::Super},
      {"win", Modifier::Super},     {"meta", Modifier::Super},     {"windows", Modifier::Super},
  }};
  std::string wanted = lowered(name);
  for (const auto& [text, modifier] : names)
    if (wanted == text) return modifier;
  return std::nullopt;
}

xkb_keysym_t key_named(const std::string& name) {
  static const std::array<std::pair<const char*, const char*>, 16> aliases = {{
      {"enter", "Return"}, {"return", "Return"}, {"esc", "Escape"}, {"escape", "Escape"},
      {"backspace", "BackSpace"}, {"del", "Delete"}, {"delete", "Delete"}, {"tab", "Tab"},
      {"space", "space"}, {"pageup", "Prior"}, {"pagedown", "Next"}, {"ins", "Insert"},
      {"arrowup", "Up"}, {"arrowdown", "Down"}, {"arrowleft", "Left"}, {"arrowright", "Right"},
  }};
  std::string wanted = lowered(name);
  for (const auto& [alias, keysym_name] : aliases)
    if (wanted == alias) return xkb_keysym_from_name(keysym_name, XKB_KEYSYM_NO_FLAGS);
  // One character stands for its own key; a letter for its key, whatever its case.
  if (auto points = code_points(name); points && points->size() == 1) {
    char32_t c = points->front();
    if (c < 128) c = static_cast<char32_t>(std::tolower(static_cast<int>(c)));
    return keysym_for(c);
  }
  xkb_keysym_t exact = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_NO_FLAGS);
  if (exact != XKB_KEY_NoSymbol) return exact;
  return xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_CASE_INSENSITIVE);
}

}  // namespace

std::optional<KeyCombo> parse_combo(const std::string& text, std::string& error) {
  if (text.empty()) {
    error = "The key combination is empty.";
    return std::nullopt;
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    // A "+" right after a separator, or at the end, is the plus key itself.
    if (i == text.size() || (text[i] == '+' && i > start)) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  KeyCombo combo;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    bool last = i + 1 == parts.size();
    if (auto modifier = modifier_named(parts[i])) {
      if (std::find(combo.modifiers.begin(), combo.modifiers.end(), *modifier) == combo.modifiers.end())
        combo.modifiers.push_back(*modifier);
      continue;
    }
    if (!last) {
      error = "'" + parts[i] + "' in '" + text + "' is not a modifier (shift, ctrl, alt, super).";
      return std::nullopt;
    }
    combo.key = key_named(parts[i]);
    if (combo.key == XKB_KEY_NoSymbol) {
      error = "'" + parts[i] + "' is not a key name.";
      return std::nullopt;
    }
  }
  return combo;
}

std::optional<std::vector<KeyCombo>> parse_combos(const std::string& text, std::string& error) {
  std::vector<KeyCombo> combos;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) {
      auto combo = parse_combo(text.substr(start, end - start), error);
      if (!combo) return std::nullopt;
      combos.push_back(*combo);
    }
    start = end + 1;
  }
  if (combos.empty()) {
    error = "The key combination is empty.";
    return std::nullopt;
  }
  return combos;
}

std::optional<std::vector<char32_t>> code_points(const std::string& utf8) {
  if (!g_utf8_validate(utf8.data(), static_cast<gssize>(utf8.size()), nullptr)) return std::nullopt;
  std::vector<char32_t> points;
  for (const char* p = utf8.data(); p < utf8.data() + utf8.size(); p = g_utf8_next_char(p))
    points.push_back(g_utf8_get_char(p));
  return points;
}

std::optional<std::vector<char32_t>> typed_characters(const std::string& utf8) {
  auto points = code_points(utf8);
  if (!points) return std::nullopt;
  std::vector<char32_t> typed;
  typed.reserve(points->size());
  for (std::size_t i = 0; i < points->size(); ++i) {
    if ((*points)[i] == '\r' && i + 1 < points->size() && (*points)[i + 1] == '\n') continue;
    typed.push_back((*points)[i]);
  }
  return typed;
}

xkb_keysym_t keysym_for(char32_t character) {
  switch (character) {
    case '\n':
    case '\r':
      return XKB_KEY_Return;
    case '\t':
      return XKB_KEY_Tab;
    case '\b':
      return XKB_KEY_BackSpace;
    default:
      return xkb_utf32_to_keysym(character);
  }
}

}  // namespace computer_use::x11
