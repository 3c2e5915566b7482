// Outside JSON is read by a fast parser and built into the JSON library's values; every text must
// come out exactly as the library's own parser reads it, refusals included.
#include <gtest/gtest.h>

#include <framework/json_depth.hpp>

namespace {

using nlohmann::json;

// Passing a null callback and false makes json::parse return a discarded value instead of
// throwing, so the two parsers can be compared on refusals too. The cases cover the int64 and
// uint64 limits and one past each, duplicate keys, a byte order mark, surrounding whitespace,
// trailing text, invalid bytes and embedded NUL.
TEST(JsonParse, ReadsEveryTextAsTheJsonLibraryDoes) {
  const std::string cases[] = {
      "1", "-0", "-0.0", "1.0", "1e2", "0.1", "-12", "9223372036854775807", "9223372036854775808",
      "18446744073709551615", "18446744073709551616", "-9223372036854775809", "1e400", "01", "[1,2", "[1,]",
      R"({"a":1,"a":2})", R"({"b":[true,false,null],"a":{"c":"\u00e9\ud83d\ude00"}})", R"("\ud800")",
      "\xEF\xBB\xBF{}", " \t\r\n{} \n", "\f{}", "{} {}", "{} x", "", "   ", "\"\xff\"", "\"a\x01\"", R"("\u0000")",
      "tru", "nul", std::string("\"a\0b\"", 5),
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    json fast = framework::parse_json(text);
    json library = json::parse(text, nullptr, false);
    ASSERT_EQ(fast.is_discarded(), library.is_discarded());
    if (library.is_discarded()) continue;
    EXPECT_EQ(fast, library);
    // dump is compared as well as equality because values that compare equal can still differ in
    // kind; for example, an integer 1 and a float 1.0 are equal but print differently.
    EXPECT_EQ(fast.dump(), library.dump());
  }
}

TEST(JsonParse, LargeTextsParseAsSmallOnes) {
  // The image string is 3 << 20 = 3,145,728 bytes, which checks that size alone changes nothing.
  std::string big = R"({"ok":true,"result":{"image":")" + std::string(3 << 20, 'A') + R"(","n":[1,2,3]}})";
  json value = framework::parse_json(big);
  ASSERT_TRUE(value.is_object());
  EXPECT_EQ(value["result"]["image"].get_ref<const std::string&>().size(), std::size_t(3 << 20));
  EXPECT_EQ(value["result"]["n"], json({1, 2, 3}));
  // json_member_is_true works on the raw text, so it is also checked at this size.
  EXPECT_TRUE(framework::json_member_is_true(big, "ok"));
}

TEST(JsonParse, AMemberIsTrueOnlyAsTheParsedValueSaysSo) {
  struct Case {
    std::string text;
    bool is_true;
  };
  // Only a top-level object member spelled exactly "ok" whose value is the boolean true counts.
  // Among duplicate keys the last one decides. Trailing text makes the result false. An integer
  // too large for 64 bits does not, and the deeply bracketed text must simply give false.
  const Case cases[] = {
      {R"({"ok":true})", true},         {R"({"ok":false,"ok":true})", true}, {R"({"ok":true,"ok":false})", false},
      {R"({"ok":"true"})", false},      {R"({"ok":1})", false},              {R"({"Ok":true})", false},
      {R"([{"ok":true}])", false},      {R"({"a":{"ok":true}})", false},     {R"({"ok":true} x)", false},
      {"\xEF\xBB\xBF{\"ok\":true}", true}, {R"({"ok":true,"n":18446744073709551616})", true},
      {"[" + std::string(600, '[') + "]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(framework::json_member_is_true(c.text, "ok"), c.is_true);
  }
}

TEST(JsonParse, Utf8IsValidWithoutNulBytesAsGLibHasIt) {
  struct Case {
    std::string text;
    bool valid;
  };
  // Beyond ordinary validity, valid_utf8 refuses any NUL byte, overlong forms, surrogates and code
  // points past U+10FFFF. It also refuses a sequence cut short at the very end of a long text.
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"\xc3\xa9", true},
      {"\xf0\x9f\x98\x80", true},
      {"\xef\xbf\xbf", true},
      {std::string("a\0b", 3), false},
      {"\xff", false},
      {"\xc3", false},
      {"\xc0\xaf", false},      // overlong
      {"\xed\xa0\x80", false},  // a surrogate
      {"\xf4\x90\x80\x80", false},  // past U+10FFFF
      {std::string(5000, 'x') + "\xe2\x82", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(framework::valid_utf8(c.text), c.valid);
  }
}

}  // namespace
