// Window positions and sizes in pixels from doubles of any value, including ones a peer made up.
#include <gtest/gtest.h>

#include <limits>

#include "pixels.hpp"

namespace {

TEST(Pixels, TruncateInsideIntsRangeAndSaturateOutsideIt) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr int lowest = std::numeric_limits<int>::min();
  constexpr int highest = std::numeric_limits<int>::max();
  const struct {
    double value;
    int pixels;
  } cases[] = {
      {0.0, 0},         {12.7, 12},           {-3.5, -3},           {1280.0, 1280},
      {1e20, highest},  {-1e20, lowest},      {inf, highest},       {-inf, lowest},
      {nan, 0},         {2147483647.5, highest}, {-2147483648.5, lowest}, {-2147483647.9, -2147483647},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(framework::detail::to_pixels(c.value), c.pixels);
  }
}

}  // namespace
