/*
 * Pins down a weighted edit distance for Thai typing, in which swapping characters on neighbouring
 * keys costs less than on distant ones, and marks are cheaper to insert or drop than consonants.
 * One table of cases drives the tests for exact costs, symmetry and the variant with a limit. That
 * variant then serves as the reference for ThaiDistanceFrom, which is built once for a typed word
 * and compared with many dictionary words. The key positions behind the cheap substitutions are
 * checked last.
 */
#include "corrector/distance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/text.h"
#include "corrector/dictionary.h"

namespace quillora {
namespace {

// Decodes first, because the costs apply to code points; a Thai letter is three bytes in UTF-8 and
// would otherwise count as three edits.
float distance(std::string_view a, std::string_view b) {
  return thai_edit_distance(to_code_points(a), to_code_points(b));
}

// Shared by three tests, so a new row is also checked with its arguments swapped and with limits
// at and just below its cost.
struct Case {
  const char* a;
  const char* b;
  float expected;  // exact 32-bit value
  const char* why;
};

// Sums are written as the 32-bit additions the distance makes.
const Case kCases[] = {
    {"", "", 0.0f, "both empty"},
    {"", "ครับ", 1.0f + 1.0f + 0.4f + 1.0f, "insert four, the upper vowel cheap"},
    {"ครับ", "ครับ", 0.0f, "equal"},
    {"ไม้", "ไม่", 0.35f, "tone marks on adjacent home-row keys"},
    {"กุ", "กู", 0.3f, "same key, other shift level"},
    {"ก่", "ก๋", 0.3f, "same key, other shift level (tone marks)"},
    {"ฟ", "ฆ", 0.35f + 0.1f, "same row, adjacent column, other shift"},
    {"ำ", "ก", 0.42f, "adjacent row, same column"},
    {"ำ", "ฏ", 0.42f + 0.1f, "adjacent row, same column, other shift"},
    {"ำ", "ด", 0.48f, "adjacent row and column"},
    {"ำ", "โ", 0.48f + 0.1f, "adjacent row and column, other shift"},
    {"ก่", "ก๊", 0.42f + 0.1f, "tone marks: the keyboard rule comes first"},
    {"ดี", "ดิ", 0.45f, "vowel pair on keys two rows apart"},
    {"เก", "แก", 0.45f, "vowel pair"},
    {"ใน", "ไน", 0.45f, "vowel pair"},
    {"กุ", "กื", 0.4f + 0.4f, "unrelated marks: dropping and inserting is cheaper"},
    {"คน", "คัน", 0.4f, "insert U+0E31"},
    {"ที่", "ที", 0.4f, "drop a tone mark"},
    {"ครบั", "ครับ", 0.45f, "adjacent swap"},
    {"กา", "ตา", 1.2f, "keys far apart"},
    {"ครับ", "คราบ", 1.2f, "a substitution beats drop plus insert (1.4)"},
    {"สวัสดี", "สวัสดีค่ะ", 1.0f + 0.4f + 1.0f, "three insertions"},
    {"a", "ก", 1.2f, "Latin against Thai"},
    {"a", "b", 1.2f, "two Latin letters have no key positions"},
    {"_", "ๅ", 0.35f, "ASCII characters on the Kedmanee keyboard have positions"},
    {"ก", "", 1.0f, "drop one"},
};

TEST(ThaiEditDistance, GivesTheContractedCosts) {
  for (const Case& c : kCases) {
    // The floats are compared exactly, so a change in the order of additions inside the distance
    // can fail a row even when the cost rules stay the same.
    EXPECT_EQ(distance(c.a, c.b), c.expected) << c.a << " / " << c.b << ": " << c.why;
  }
}

TEST(ThaiEditDistance, IsSymmetric) {
  for (const Case& c : kCases) {
    // Swapping the arguments turns insertions into drops, so this holds only while both cost the
    // same for a given character.
    EXPECT_EQ(distance(c.b, c.a), distance(c.a, c.b)) << c.a << " / " << c.b;
  }
  const char* words[] = {"ขอบคุณ", "ขอบคุน", "สวัสดี", "สวสดี", "ภาษาไทย", "ภาษไทย", "ครับ", "คับ"};
  for (const char* a : words) {
    for (const char* b : words) EXPECT_EQ(distance(a, b), distance(b, a)) << a << " / " << b;
  }
}

TEST(ThaiEditDistance, HandlesLongTexts) {
  // Longer than the stack table of the implementation.
  std::u32string a(70, U'ก');
  std::u32string b(70, U'ข');
  float expected = 0.0f;
  // Adds 1.2f seventy times because a single multiplication by 70 may round to a different float.
  for (int i = 0; i < 70; ++i) expected += 1.2f;
  EXPECT_EQ(thai_edit_distance(a, b), expected);
  EXPECT_EQ(thai_edit_distance(a, a), 0.0f);
  // The lengths differ here, 71 against 70, and the one extra consonant costs a single drop.
  EXPECT_EQ(thai_edit_distance(a + U"ค", a), 1.0f);
}

TEST(ThaiEditDistanceWithin, AgreesWithTheFullDistanceAroundTheLimit) {
  for (const Case& c : kCases) {
    const std::u32string a = to_code_points(c.a);
    const std::u32string b = to_code_points(c.b);
    const float d = thai_edit_distance(a, b);
    // Exactly at the limit is within; the next float below is not.
    EXPECT_EQ(thai_edit_distance_within(a, b, d), d) << c.a << " / " << c.b;
    EXPECT_EQ(thai_edit_distance_within(b, a, d), d) << c.a << " / " << c.b;
    // Equal texts are left out: nextafter(0, 0) is 0 again, which is still within the limit, so no
    // smaller limit exists to reject them.
    if (d > 0.0f) {
      const float below = std::nextafter(d, 0.0f);
      EXPECT_EQ(thai_edit_distance_within(a, b, below), std::nullopt) << c.a << " / " << c.b;
    }
  }
  // Long texts give up early; the answer is the same.
  const std::u32string a(30, U'ก');
  // Thirty substitutions at 1.2 come to about 36, far past the limit of 2.0.
  EXPECT_EQ(thai_edit_distance_within(a, std::u32string(30, U'ข'), 2.0f), std::nullopt);
  EXPECT_EQ(thai_edit_distance_within(a, a + U"ค", 2.0f), 1.0f);
}

// The cheap lower bound may only turn words away that the full distance turns
// away too: checked against whole buckets of the embedded dictionary.
TEST(ThaiDistanceFrom, AgreesWithTheFullDistanceOverTheDictionary) {
  const char* typed_words[] = {"คยบ",   "ขอบคุน", "สวสดี",  "ภาษาไท", "ไปกินข้าวกัย",
                               "กัย",    "ๆ",      "เพือน", "ครับa",  "ทำงาม"};
  const float limits[] = {0.45f, 1.25f, 1.65f, 2.2f};
  const Dictionary& dictionary = DICTIONARY();
  std::size_t within = 0;
  for (const char* typed_text : typed_words) {
    const std::u32string typed = to_code_points(typed_text);
    for (const float limit : limits) {
      // One object serves a whole run of dictionary words, so this also shows that a call to to()
      // leaves nothing behind that alters the next answer.
      const ThaiDistanceFrom from(typed, limit);
      // The length is unsigned, so subtracting 2 from a one-character word would wrap around to a
      // huge value and the loop would not run. For "ๆ" it starts at 0 and ends at 3.
      for (std::size_t length = typed.size() > 2 ? typed.size() - 2 : 0;
           length <= typed.size() + 2; ++length) {
        for (const DictEntry& entry : dictionary.bucket(length)) {
          const auto expected = thai_edit_distance_within(typed, entry.chars, limit);
          ASSERT_EQ(from.to(entry.chars), expected) << typed_text << " / " << entry.word;
          // Adds 1 for a word within the limit and 0 for one beyond it.
          within += expected.has_value();
        }
      }
    }
  }
  // Without this the test would also pass if the buckets were empty or both functions rejected
  // every word.
  EXPECT_GT(within, 1000u);  // the check covered many words within the limits
}

TEST(ThaiDistanceFrom, FallsBackToTheTableOutsideTheThaiBlock) {
  const ThaiDistanceFrom from(to_code_points("ab"), 1.25f);
  EXPECT_EQ(from.to(to_code_points("ac")), 1.2f);
  // Two Latin letters against two Thai ones cost 1.2 + 1.2 = 2.4, past the limit of 1.25, while
  // the single substitutions around this line stay just within it.
  EXPECT_EQ(from.to(to_code_points("กข")), std::nullopt);
  const ThaiDistanceFrom thai(to_code_points("กข"), 1.25f);
  EXPECT_EQ(thai.to(to_code_points("กa")), 1.2f);
}

TEST(ThaiKeyPosition, PlacesCharactersOnTheKedmaneeKeyboard) {
  // The three numbers are row, column and shift level, counted from 0. The next line has the same
  // key with shift, so only the last number changes.
  EXPECT_EQ(thai_key_position(U'ก'), (KeyPosition{2, 2, 0}));
  EXPECT_EQ(thai_key_position(U'ฏ'), (KeyPosition{2, 2, 1}));
  EXPECT_EQ(thai_key_position(U'_'), (KeyPosition{0, 0, 0}));
  EXPECT_EQ(thai_key_position(U'๙'), (KeyPosition{0, 12, 1}));
  EXPECT_EQ(thai_key_position(U'ฦ'), (KeyPosition{3, 9, 1}));
  for (char32_t none : {U'a', U'1', U'\u0E3B', U'\u0E4E', U'\u0E4F', U'\u0E5A', U'\u0E5B', U' '}) {
    // The cast prints the code point as a number; C++20 does not allow a char32_t to be written to
    // a narrow stream.
    EXPECT_FALSE(thai_key_position(none).has_value()) << static_cast<std::uint32_t>(none);
  }
}

TEST(ThaiKeyPosition, Covers94Characters) {
  int count = 0;
  // The range takes in ASCII as well as the Thai block, since some Kedmanee keys type ASCII
  // characters such as the underscore.
  for (char32_t c = 0; c < 0x1000; ++c) count += thai_key_position(c).has_value();
  EXPECT_EQ(count, 94);
}

}  // namespace
}  // namespace quillora
