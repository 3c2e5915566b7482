#pragma once
// ASCII case folding, for names compared without regard to case: desktop ids, key names, roles.
#include <algorithm>
#include <string>

namespace computer_use {

inline std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace computer_use
