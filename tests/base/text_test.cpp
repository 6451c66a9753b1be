/*
 * Checks the text helpers on Thai, emoji and malformed input: conversion between UTF-8, UTF-16 and
 * code points, replacement of bad sequences, character properties, trimming and lower-casing.
 * Round trips show that two conversions undo one another, while fixed sizes and strings pin down
 * the result of a single step.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace quillora {
namespace {

TEST(Text, RoundTripsThroughCodePointsAndUtf16) {
  const std::string samples[] = {"", "abc", "สวัสดีครับ", "ผม😀ok", "\xF0\x9F\x98\x80"};
  for (const auto& s : samples) {
    EXPECT_EQ(to_utf8(to_code_points(s)), s);
    EXPECT_EQ(from_utf16(to_utf16(s)), s);
  }
  EXPECT_EQ(to_utf16("😀").size(), 2u);
  // The Thai letter takes one UTF-16 unit and the emoji a surrogate pair, so the length is 1 + 2 =
  // 3 for two code points.
  EXPECT_EQ(utf16_length("ก😀"), 3u);
  EXPECT_EQ(code_point_count("ก😀"), 2u);
  EXPECT_EQ(first_code_points("ก😀ab", 2), "ก😀");
  EXPECT_EQ(first_code_points("ก😀ab", 9), "ก😀ab");
  EXPECT_EQ(first_code_points("ab", 0), "");
}

TEST(Text, InvalidInputBecomesReplacementCharacter) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"a\xFF" "b", "a\uFFFD" "b"},
      {"\xE0\xB8", "\uFFFD\uFFFD"},               // truncated Thai letter
      {"\xC0\xAF", "\uFFFD\uFFFD"},               // overlong slash
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},     // encoded surrogate
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(is_valid_utf8(c.input));
    EXPECT_EQ(sanitize_utf8(c.input), c.expected);
    // Decoding and sanitizing must agree on how many U+FFFD a bad sequence yields: the two bytes
    // E0 B8 give two, not one.
    EXPECT_EQ(to_utf8(to_code_points(c.input)), c.expected);
  }
  // The literal is split because b is a hex digit and would otherwise be read as part of the
  // escape.
  EXPECT_EQ(from_utf16(u"a\xD800" "b"), "a\uFFFD" "b");
  EXPECT_EQ(from_utf16(std::u16string(1, u'\xDC00')), "\uFFFD");
  EXPECT_EQ(to_utf8(std::u32string(1, U'\xD800')), "\uFFFD");
}

TEST(Text, UnicodeProperties) {
  EXPECT_TRUE(is_alphabetic(U'ก'));
  EXPECT_TRUE(is_alphabetic(U'a'));
  EXPECT_TRUE(is_alphabetic(U'\u0E33'));   // sara am
  EXPECT_TRUE(is_alphabetic(U'\u0E46'));   // mai yamok is a modifier letter
  EXPECT_TRUE(is_numeric(U'๓'));
  EXPECT_TRUE(is_numeric(U'7'));
  EXPECT_FALSE(is_numeric(U'x'));
  EXPECT_TRUE(is_grapheme_extend(U'\u0E48'));  // mai ek
  EXPECT_FALSE(is_grapheme_extend(U'\u0E33'));
  EXPECT_TRUE(is_white_space(U'\u00A0'));
  EXPECT_TRUE(is_white_space(U'\u3000'));
  EXPECT_FALSE(is_white_space(U'\u200B'));
}

TEST(Text, TrimAndLowerCase) {
  EXPECT_EQ(trim("\u3000 ครับ\t\n"), "ครับ");
  EXPECT_EQ(trim_start("  a "), "a ");
  EXPECT_EQ(trim_end("  a \u00A0"), "  a");
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(trim(std::u32string_view(U" x ")), U"x");
  EXPECT_EQ(ascii_lower("HeLLo ÄÖ ก"), "hello ÄÖ ก");
}

}  // namespace
}  // namespace quillora
