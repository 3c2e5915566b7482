/*
 * Chooses a size whose longer side fits a limit and resamples an image to it with pixman.
 * fitted_size only ever shrinks and keeps the aspect ratio. resize wraps the source and a new
 * buffer as pixman images over their vectors, scales through an inverse transform with a box
 * convolution filter, and composites into the new buffer.
 */
#include "image/scale.hpp"

#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace computer_use {

Size fitted_size(int width, int height, int limit) {
  int longer = std::max(width, height);
  // Images within the limit keep their size, with zero or negative sides raised to 1; 800x600
  // under 1280 stays 800x600.
  if (longer <= limit || longer <= 0) return {std::max(width, 1), std::max(height, 1)};
  double factor = static_cast<double>(limit) / longer;
  // Both sides scale by limit / longer and round: 2560x1440 under 1280 gives factor 0.5, so
  // 1280x720; a side rounding to 0 becomes 1.
  return {std::max(1, static_cast<int>(std::lround(width * factor))), std::max(1, static_cast<int>(std::lround(height * factor)))};
}

Pixels resize(Pixels image, Size size) {
  // The same size returns the moved-in image without resampling.
  if (size.width == image.width && size.height == image.height) return image;
  Pixels scaled{size.width, size.height, std::vector<std::uint32_t>(static_cast<std::size_t>(size.width) * size.height)};
  pixman_image_t* source = pixman_image_create_bits(PIXMAN_x8r8g8b8, image.width, image.height, image.data.data(), image.width * 4);
  pixman_image_t* target = pixman_image_create_bits(PIXMAN_x8r8g8b8, size.width, size.height, scaled.data.data(), size.width * 4);
  // The transform maps target pixels back to the source, so the factors are source over target:
  // 2560 to 1280 gives 2.0.
  double sx = static_cast<double>(image.width) / size.width;
  double sy = static_cast<double>(image.height) / size.height;
  pixman_transform_t transform;
  pixman_transform_init_scale(&transform, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy));
  pixman_image_set_transform(source, &transform);
  int count = 0;
  // Box width is the factor but at least one pixel, so on shrinking each target pixel averages the
  // whole source span it covers.
  pixman_fixed_t* parameters = pixman_filter_create_separable_convolution(
      &count, pixman_double_to_fixed(std::max(sx, 1.0)), pixman_double_to_fixed(std::max(sy, 1.0)), PIXMAN_KERNEL_BOX,
      PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 4, 4);
  pixman_image_set_filter(source, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, parameters, count);
  std::free(parameters);
  // Pad repeat makes samples past the edge reuse edge pixels, so borders are not blended with
  // anything outside.
  pixman_image_set_repeat(source, PIXMAN_REPEAT_PAD);
  pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, target, 0, 0, 0, 0, 0, 0, size.width, size.height);
  pixman_image_unref(source);
  // Unreffing drops only pixman's wrappers; the pixel vectors stay owned by image and scaled.
  pixman_image_unref(target);
  return scaled;
}

}  // namespace computer_use
