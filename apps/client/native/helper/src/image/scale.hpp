#pragma once
// Scaling an image down so that its longer side stays within a limit.

#include "image/pixels.hpp"

namespace computer_use {

// The size an image of width by height gets when its longer side is brought down to `limit`
// (never scaled up); both sides at least 1.
struct Size {
  int width, height;
};
Size fitted_size(int width, int height, int limit);

// The image resampled to `size` with a box filter (every source pixel counts), or the image
// itself when it already has that size.
Pixels resize(Pixels image, Size size);

}  // namespace computer_use
