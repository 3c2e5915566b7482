#pragma once
// PNG encoding of a look's image, and the base64 text it travels as.

#include <string>
#include <string_view>

#include "image/pixels.hpp"

namespace computer_use {

// An 8-bit RGB PNG of the image (the unused top byte of every pixel is dropped), compressed for
// speed: screens are mostly flat colour, which compresses well even at the fastest level.
std::string encode_png(const Pixels& image);

std::string base64(std::string_view bytes);

}  // namespace computer_use
