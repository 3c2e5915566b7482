/*
 * These checks follow a look's image from pixels to text. fitted_size picks the size that fits a
 * limit, and resize shrinks by averaging. encode_png writes the pixels as PNG, and base64 turns
 * its bytes into text. Pixels hold 0xRRGGBB words; any higher byte is not carried into the PNG.
 */
#include <glib.h>
#include <gtest/gtest.h>
#include <png.h>

#include "image/png.hpp"
#include "image/scale.hpp"

namespace computer_use {
namespace {

TEST(Image, LooksFitTheirLongerSideWithinTheLimit) {
  struct Case {
    int width, height, limit, expected_width, expected_height;
  };
  // The longer side shrinks to the limit and the other keeps the ratio: 2880x1800 gives 1440x900
  // and 1000x3000 gives 480x1440. A side never drops below 1 (5000x1 gives 1440x1), 0x0 becomes
  // 1x1, and anything already within the limit is left as is.
  for (const Case& c : std::vector<Case>{{1280, 800, 1440, 1280, 800},
                                         {2880, 1800, 1440, 1440, 900},
                                         {1000, 3000, 1440, 480, 1440},
                                         {1441, 10, 1440, 1440, 10},
                                         {5000, 1, 1440, 1440, 1},
                                         {0, 0, 1440, 1, 1}}) {
    Size size = fitted_size(c.width, c.height, c.limit);
    EXPECT_EQ(size.width, c.expected_width) << c.width << "x" << c.height;
    EXPECT_EQ(size.height, c.expected_height) << c.width << "x" << c.height;
  }
}

TEST(Image, HalvingAveragesEveryBlockOfFour) {
  Pixels stripes{4, 2, {}};
  // Columns alternate black and white: each 2x2 block averages to middle grey.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) stripes.data.push_back(x % 2 ? 0xffffff : 0x000000);
  Pixels half = resize(stripes, {2, 1});
  ASSERT_EQ(half.data.size(), 2u);
  for (std::uint32_t pixel : half.data) {
    int red = (pixel >> 16) & 0xff;
    EXPECT_NEAR(red, 128, 8);  // picking pixels instead would give 0 or 255
  }
  // Resizing to the same size gives back the very same pixels.
  Pixels same = resize(stripes, {4, 2});
  EXPECT_EQ(same.data, stripes.data);
}

TEST(Image, PngCarriesEveryPixelAndBase64ItsBytes) {
  Pixels image{3, 2, {0x112233, 0xff0000, 0x00ff00, 0x0000ff, 0xffffff, 0xab000000 | 0x445566}};
  std::string png = encode_png(image);
  // GLib's encoder is the reference the helper's base64 must match.
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(png.data()), png.size());
  EXPECT_EQ(base64(png), text);
  g_free(text);

  png_image read{};
  read.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&read, png.data(), png.size()));
  // Reading back as RGB leaves out the 0xab top byte, so the comparison uses only the low 24 bits.
  read.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(read));
  ASSERT_TRUE(png_image_finish_read(&read, nullptr, rgb.data(), 0, nullptr));
  ASSERT_EQ(read.width, 3u);
  ASSERT_EQ(read.height, 2u);
  for (std::size_t i = 0; i < image.data.size(); ++i) {
    unsigned pixel = rgb[i * 3] << 16 | rgb[i * 3 + 1] << 8 | rgb[i * 3 + 2];
    EXPECT_EQ(pixel, image.data[i] & 0xffffff) << i;
  }
  // Two bytes end with one '=' pad, and no bytes give empty text.
  EXPECT_EQ(base64("ab"), "YWI=");
  EXPECT_EQ(base64(""), "");
}

}  // namespace
}  // namespace computer_use
