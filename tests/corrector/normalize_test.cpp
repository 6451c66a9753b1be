/*
 * Checks through one table that Thai text typed in different mark orders is brought to a single
 * form: split characters are joined, doubled marks reduced to one and tone marks moved to a fixed
 * place beside the vowel.
 */
#include "corrector/normalize.h"

#include <gtest/gtest.h>

namespace quillora {
namespace {

TEST(NormalizeThai, PutsMarksInOneOrder) {
  struct Case {
    const char* text;
    const char* expected;
    const char* why;
  };
  // Sara am is the exception to the order: a tone mark goes after the other vowel marks here but
  // before U+0E33. The last row shows that marks are reordered even after a space, with no
  // consonant to carry them.
  const Case cases[] = {
      {"", "", "empty"},
      {"\u0E40\u0E40", "\u0E41", "two sara e are sara ae"},
      {"\u0E40\u0E40\u0E40", "\u0E41\u0E40", "pairs are taken from the left"},
      {"\u0E4D\u0E32", "\u0E33", "nikhahit and sara aa are sara am"},
      {"ก\u0E48\u0E48", "ก\u0E48", "a doubled tone mark is kept once"},
      {"ก\u0E31\u0E31บ", "ก\u0E31บ", "a doubled mai han-akat is kept once"},
      {"ก\u0E48\u0E34", "ก\u0E34\u0E48", "the tone mark goes after an upper vowel"},
      {"ก\u0E49\u0E38", "ก\u0E38\u0E49", "the tone mark goes after a lower vowel"},
      {"ก\u0E33\u0E48", "ก\u0E48\u0E33", "the tone mark goes before sara am"},
      {"กาา", "กาา", "a doubled sara aa is kept"},
      {"กก", "กก", "doubled consonants are kept"},
      {"เเมว", "แมว", "in a word"},
      {"hello เเ 12 ่ิ", "hello แ 12 ิ่", "other characters stay in place"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_thai(c.text), c.expected) << c.why;
}

}  // namespace
}  // namespace quillora
