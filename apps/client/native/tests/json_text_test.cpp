/*
 * Checks that json_text, append_json_text and append_json_string write byte for byte what
 * nlohmann::json's own dump writes. The cases cover every value kind, every one- and two-byte
 * text, and a single unusual byte at each position of a longer text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "computer_companion/json_text.hpp"

namespace {

namespace cc = corvanta::computer_companion;
using json = nlohmann::json;

// The reference output is compact, writes non-ASCII bytes as they are rather than escaped, and
// replaces invalid UTF-8 instead of throwing.
std::string library(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

TEST(JsonText, WritesEveryKindOfValueAsTheLibraryDoes) {
  // Integer extremes, negative zero, NaN, infinity, binary values with and without a subtype, and
  // a discarded value each reach a different output path.
  const json values[] = {
      nullptr,
      true,
      false,
      0,
      -1,
      std::numeric_limits<std::int64_t>::min(),
      std::numeric_limits<std::int64_t>::max(),
      std::numeric_limits<std::uint64_t>::max(),
      0.0,
      -0.0,
      1.0,
      0.1,
      1e300,
      -2.5e-300,
      std::nan(""),
      std::numeric_limits<double>::infinity(),
      "",
      "plain text / with a slash",
      "quote \" backslash \\ and \b\f\n\r\t",
      std::string("nul \0 inside", 12),
      "\x01\x1f\x7f",
      "h\xc3\xa9llo \xe2\x82\xac \xf0\x9f\x98\x80",
      "lone \x80 continuation",
      "cut at the end \xe2\x82",
      "overlong \xc0\xaf",
      "surrogate \xed\xa0\x80",
      "beyond \xf4\x90\x80\x80",
      json::array(),
      json::object(),
      json::array({1, "two", nullptr, json::array({json::object()})}),
      json{{"b", 1}, {"a", {{"z", "\n"}, {"\xff", 2}}}, {"", json::array({0.5})}},
      json::binary({1, 2, 3}),
      json::binary({4}, 7),
      json(json::value_t::discarded),
  };
  for (const auto& value : values) {
    std::string expected = library(value);
    SCOPED_TRACE(expected);
    EXPECT_EQ(cc::json_text(value), expected);
  }
}

TEST(JsonText, WritesEveryTextOfOneOrTwoBytesAsTheLibraryDoes) {
  for (int first = 0; first < 256; ++first) {
    // second = -1 stands for no second byte, so the loops cover all 256 one-byte texts and all
    // 65,536 two-byte ones.
    for (int second = -1; second < 256; ++second) {
      std::string text(1, static_cast<char>(first));
      if (second >= 0) text.push_back(static_cast<char>(second));
      std::string written;
      cc::append_json_string(written, text);
      ASSERT_EQ(written, library(json(text))) << first << ' ' << second;
    }
  }
}

TEST(JsonText, FindsAByteToEscapeOrReplaceAnywhereInALongerText) {
  for (int byte = 0; byte < 256; ++byte) {
    // Each byte value is placed at each of 19 positions in a run of a, so a byte needing escape or
    // replacement must be found wherever it falls.
    for (std::size_t at = 0; at < 19; ++at) {
      std::string text(19, 'a');
      text[at] = static_cast<char>(byte);
      std::string written;
      cc::append_json_string(written, text);
      ASSERT_EQ(written, library(json(text))) << byte << " at " << at;
    }
  }
}

TEST(JsonText, AppendsToWhatIsThere) {
  std::string out = "prefix:";
  cc::append_json_text(out, json{{"k", "v"}});
  EXPECT_EQ(out, R"(prefix:{"k":"v"})");
}

}  // namespace
