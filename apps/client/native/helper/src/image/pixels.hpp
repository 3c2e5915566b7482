#pragma once
// An image in memory: 32-bit pixels 0xXXRRGGBB, rows top to bottom, no padding.

#include <cstdint>
#include <vector>

namespace computer_use {

struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> data;

  std::uint32_t at(int x, int y) const { return data[static_cast<std::size_t>(y) * width + x]; }
};

}  // namespace computer_use
