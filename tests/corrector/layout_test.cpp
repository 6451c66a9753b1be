#include "corrector/layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "base/text.h"

namespace quillora {
namespace {

std::string printable_ascii() {
  std::string all;
  for (char c = '!'; c <= '~'; ++c) all += c;
  return all;
}

TEST(KeyMap, ConvertsEveryPrintableAsciiCharacterToADistinctOne) {
  const std::u32string thai = to_code_points(map_en_to_th(printable_ascii()));
  ASSERT_EQ(thai.size(), 94u);
  EXPECT_EQ(std::set<char32_t>(thai.begin(), thai.end()).size(), 94u);
  // Kedmanee keys that type ASCII themselves.
  EXPECT_EQ(std::ranges::count_if(thai, [](char32_t c) { return c < 0x80; }), 11);
}

TEST(KeyMap, ThaiToEnglishUndoesEnglishToThai) {
  const std::string all = printable_ascii();
  const std::string inputs[] = {
      all,
      std::string(all.rbegin(), all.rend()),
      "l;ylfu",
      "Hello, World! 1+1=2 (ok?) \"q\" {a|b} ~`",
      "",
  };
  for (const std::string& text : inputs) {
    EXPECT_EQ(map_th_to_en(map_en_to_th(text)), text) << text;
  }
  // Every character on its own, including those whose Kedmanee key types ASCII.
  for (char c = '!'; c <= '~'; ++c) {
    const std::string one(1, c);
    EXPECT_EQ(map_th_to_en(map_en_to_th(one)), one) << one;
    EXPECT_EQ(code_point_count(map_en_to_th(one)), 1u) << one;
  }
}

TEST(KeyMap, KnownKeysAndCharactersOutsideTheMap) {
  EXPECT_EQ(map_en_to_th("l;ylfu"), "สวัสดี");
  EXPECT_EQ(map_th_to_en("สวัสดี"), "l;ylfu");
  EXPECT_EQ(map_en_to_th("2"), "/");
  EXPECT_EQ(map_th_to_en("/"), "2");
  EXPECT_EQ(map_th_to_en("็ำสสน"), "Hello");
  // Outside the US column: copied by map_en_to_th.
  EXPECT_EQ(map_en_to_th("😀 ก\ta"), "😀 ก\tฟ");
  // Outside the Thai column (Latin letters, emoji, yamakkan U+0E4E, Thai
  // punctuation U+0E5A): copied by map_th_to_en.
  EXPECT_EQ(map_th_to_en("a😀\u0E4E\u0E5Aก"), "a😀\u0E4E\u0E5Ad");
}

TEST(IsPlausibleThai, Cases) {
  struct Case {
    const char* text;
    bool plausible;
  };
  const Case cases[] = {
      {"สวัสดี", true},
      {"ไป กิน", true},
      {"\u0E48ก", false},                   // starts with a tone mark
      {"ไป \u0E34ก", false},                // a later word starts with a vowel mark
      {"ก\u0E48\u0E49", false},             // two tone marks in a row
      {"ก\u0E48a\u0E49", true},             // another character between them
      {"/-", false},                        // no consonant
      {"เา", false},
      {"", false},
      {" \t ", false},
      {"ฮ", true},                          // U+0E2E, the last consonant
  };
  for (const Case& c : cases) EXPECT_EQ(is_plausible_thai(c.text), c.plausible) << c.text;
}

TEST(DetectLayout, Cases) {
  const std::optional<std::string_view> none;
  struct Case {
    const char* word;
    std::optional<std::string_view> answer;
    const char* why;
  };
  const Case cases[] = {
      // Latin typed while Thai was meant.
      {"l;ylfu", kEnToTh, "semicolon types a Thai letter"},
      {";yo", kEnToTh, "semicolon signal, วัน"},
      {"8jt", kEnToTh, "digit signal, ค่ะ"},
      {"4kIk", kEnToTh, "digit signal, ภาษา"},
      {"xitgmL", kEnToTh, "inner capital and a dictionary word, ประเทศ"},
      {"wmp", kEnToTh, "three letters making a dictionary word, ไทย"},
      {"u;k", none, "converted text starts with a vowel mark"},
      {"y;", none, "converted text starts with a mark and is too short for the letter test"},
      {"xq", none, "two letters without a signal"},
      {"qzxvj", none, "letters whose conversion is no dictionary word"},
      {"k", none, "one character"},
      {"hello", none, "an English word"},
      {"Hello", none, "an English word with a capital"},
      {"API", none, "an acronym"},
      {"ollama", none, "a built-in word"},
      {"www.l;ylfu", none, "URL-like"},
      {"l;ylfu@mail.com", none, "URL-like"},
      {"http://x.y/l;ylfu", none, "URL-like"},
      {"snake_case", none, "an identifier"},
      {"123", none, "a number"},
      // Thai typed while a number was meant.
      {"ภถ", kThToEn, "digit keys 4 5"},
      {"ถใจ", kThToEn, "5.0, the decimal point between digits"},
      {"ภุ", kThToEn, "4 then the mark of the key 6"},
      {"ภ", none, "a single digit key"},
      {"ถใ", none, "the decimal point at the end"},
      {"ุภ", none, "starts with the mark of the key 6"},
      // Thai typed while English was meant.
      {"็ำสสน", kThToEn, "Hello"},
      {"้ำสสน", kThToEn, "hello"},
      {"ฤญณ", kThToEn, "API"},
      {"้ำสสนม", kThToEn, "hello, with its comma"},
      {"แฟืงะ", kThToEn, "can't"},
      {"ไำสสขาืนไื", kThToEn, "well-known"},
      {"ไำสสข", none, "well- with an empty part"},
      {"ขไำสส", none, "-well with an empty part"},
      {"งแฟื", none, "'can, the apostrophe first"},
      {"สวัสดี", none, "a dictionary word"},
      {"กขฃ", none, "not an English word when converted"},
      {"ก", none, "a single Thai character"},
      {"กa", none, "Thai does not outnumber ASCII"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detect_layout(c.word), c.answer) << c.word << ": " << c.why;
  }
}

// Keys typed partly before a layout switch and partly after it.
TEST(ConvertMixedWord, ConvertsWholeIntoTheLayoutWhereItIsAKnownWordOrNotAtAll) {
  const std::optional<std::string> none;
  struct Case {
    const char* word;
    bool mixed;
    std::optional<std::string> whole;
  };
  const Case cases[] = {
      {"ทore", true, "more"},    // the first key in Thai
      {"anก", true, "and"},      // the last key in Thai; no Thai word
      {"8iับ", true, "ครับ"},     // the first keys in the US layout
      {"iPhoneใหม่", true, none},  // neither layout makes a known word
      {"ครับ", false, none},
      {"hello", false, none},
      {"8ับ", false, none},  // a digit is no letter
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mixes_thai_and_latin(c.word), c.mixed) << c.word;
    EXPECT_EQ(convert_mixed_word(c.word), c.whole) << c.word;
  }
}

}  // namespace
}  // namespace quillora
