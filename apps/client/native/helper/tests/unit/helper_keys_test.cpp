/*
 * These checks cover how key text becomes keys. parse_combo splits a combination at '+' into
 * modifiers and at most one keysym, and parse_combos splits a sequence at blanks. code_points and
 * typed_characters decode UTF-8, and keysym_for maps each character to a keysym. A failure is an
 * empty result, with the reason written into the error string.
 */
#include <gtest/gtest.h>

#include "x11/keys.hpp"

namespace computer_use::x11 {
namespace {

TEST(Keys, CombinationsNameModifiersAndOneKey) {
  struct Case {
    const char* text;
    std::vector<Modifier> modifiers;
    xkb_keysym_t key;
  };
  // Names ignore case, so "Ctrl+Shift+T" gives lowercase t. cmd means Control. A lone modifier has
  // NoSymbol as its key. In "ctrl++" the last '+' is the key. A repeated modifier is kept once, in
  // the order of its first mention.
  const std::vector<Case> cases = {
      {"ctrl+s", {Modifier::Control}, XKB_KEY_s},
      {"Ctrl+Shift+T", {Modifier::Control, Modifier::Shift}, XKB_KEY_t},
      {"cmd+c", {Modifier::Control}, XKB_KEY_c},
      {"alt+F4", {Modifier::Alt}, XKB_KEY_F4},
      {"super", {Modifier::Super}, XKB_KEY_NoSymbol},
      {"Return", {}, XKB_KEY_Return},
      {"enter", {}, XKB_KEY_Return},
      {"esc", {}, XKB_KEY_Escape},
      {"pagedown", {}, XKB_KEY_Next},
      {"ctrl++", {Modifier::Control}, XKB_KEY_plus},
      {"+", {}, XKB_KEY_plus},
      {"shift+ctrl+shift+a", {Modifier::Shift, Modifier::Control}, XKB_KEY_a},
      {"é", {}, XKB_KEY_eacute},
      {"backspace", {}, XKB_KEY_BackSpace},
  };
  for (const Case& c : cases) {
    std::string error;
    auto combo = parse_combo(c.text, error);
    ASSERT_TRUE(combo) << c.text << ": " << error;
    EXPECT_EQ(combo->modifiers, c.modifiers) << c.text;
    EXPECT_EQ(combo->key, c.key) << c.text;
  }
}

TEST(Keys, UnknownNamesAreRefusedWithTheirName) {
  // The empty text, an unknown key, an unknown modifier and two plain keys in one combination are
  // all refused.
  for (const char* text : {"", "ctrl+nosuchkey", "hyper+a", "a+b"}) {
    std::string error;
    EXPECT_FALSE(parse_combo(text, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
  std::string error;
  parse_combo("ctrl+nosuchkey", error);
  EXPECT_NE(error.find("nosuchkey"), std::string::npos);
}

TEST(Keys, SequencesAreSeparatedByBlanks) {
  std::string error;
  // A run of blanks separates just two combinations, with no empty one between them; text of
  // blanks alone is refused.
  auto combos = parse_combos("ctrl+a  Delete", error);
  ASSERT_TRUE(combos);
  ASSERT_EQ(combos->size(), 2u);
  EXPECT_EQ((*combos)[1].key, XKB_KEY_Delete);
  EXPECT_FALSE(parse_combos("   ", error));
}

TEST(Keys, TextBecomesKeysymsForAnyCharacter) {
  auto points = code_points("aÉ日\n✓");
  ASSERT_TRUE(points);
  std::vector<xkb_keysym_t> syms;
  for (char32_t c : *points) syms.push_back(keysym_for(c));
  // 日 has no named keysym, so it takes the X Unicode form 0x01000000 plus its code point, 0x65E5;
  // a line feed becomes Return.
  EXPECT_EQ(syms, (std::vector<xkb_keysym_t>{XKB_KEY_a, XKB_KEY_Eacute, 0x010065e5, XKB_KEY_Return, XKB_KEY_checkmark}));
  // Invalid UTF-8 gives no characters at all rather than partial ones.
  EXPECT_FALSE(code_points("\xff\xfe"));
}

TEST(Keys, ALineBreakTypesOneReturnHoweverItIsWritten) {
  struct Case {
    const char* text;
    std::vector<xkb_keysym_t> keysyms;
  };
  // CR LF counts as one break, while a lone CR or LF is one break each, so LF then CR makes two
  // Returns.
  const std::vector<Case> cases = {
      {"a\r\nb", {XKB_KEY_a, XKB_KEY_Return, XKB_KEY_b}},
      {"a\nb", {XKB_KEY_a, XKB_KEY_Return, XKB_KEY_b}},
      {"a\rb", {XKB_KEY_a, XKB_KEY_Return, XKB_KEY_b}},
      {"\r\n\r\n", {XKB_KEY_Return, XKB_KEY_Return}},
      // Line feed then carriage return is two breaks, as an old Mac file wrote them.
      {"\n\r", {XKB_KEY_Return, XKB_KEY_Return}},
      {"a\r", {XKB_KEY_a, XKB_KEY_Return}},
  };
  for (const Case& c : cases) {
    auto typed = typed_characters(c.text);
    ASSERT_TRUE(typed) << c.text;
    std::vector<xkb_keysym_t> keysyms;
    for (char32_t character : *typed) keysyms.push_back(keysym_for(character));
    EXPECT_EQ(keysyms, c.keysyms) << testing::PrintToString(std::string(c.text));
  }
  EXPECT_FALSE(typed_characters("\xff\xfe"));
}

}  // namespace
}  // namespace computer_use::x11
