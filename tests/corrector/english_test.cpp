#include "corrector/english.h"

#include <gtest/gtest.h>

namespace quillora {
namespace {

TEST(AcronymCasing, LooksUpLowerCaseKeys) {
  EXPECT_EQ(acronym_casing("api"), "API");
  EXPECT_EQ(acronym_casing("macos"), "macOS");
  EXPECT_EQ(acronym_casing("ios"), "iOS");
  EXPECT_EQ(acronym_casing("wifi"), "WiFi");
  EXPECT_EQ(acronym_casing("oauth"), "OAuth");
  EXPECT_EQ(acronym_casing("mp4"), "MP4");
  EXPECT_EQ(acronym_casing("API"), std::nullopt);
  EXPECT_EQ(acronym_casing("hello"), std::nullopt);
  EXPECT_EQ(acronym_casing(""), std::nullopt);
}

TEST(IsEnglishWord, Cases) {
  struct Case {
    const char* word;
    bool english;
  };
  const Case cases[] = {
      {"API", true},     {"Macos", true},   {"hello", true},  {"HELLO", true},
      {"ollama", true},  {"gemini", true},  {"claude", true}, {"hi", true},
      {"ok", true},      {"zythum", true},  {"qzxv", false},  {"", false},
      {"hello!", false}, {"ภาษา", false},   {"héllo", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_english_word(c.word), c.english) << c.word;
}

TEST(IsUrlLike, Cases) {
  struct Case {
    const char* token;
    bool url_like;
  };
  const Case cases[] = {
      {"https://example.com/a", true},
      {"ftp://x", true},
      {"www.example", true},
      {"www.", true},
      {"ww.example", false},
      {"WWW.example", false},
      {"me@example.com", true},
      {"@", true},
      {"snake_case_2", true},
      {"__", true},
      {"snake_case-2", false},  // the hyphen breaks the identifier, the letters the punctuation rule
      {"_ภาษา", false},
      {"3.14", true},
      {"--", true},
      {"!?", true},
      {"", true},
      {" \t\n", true},
      {"  42  ", true},
      {"hello", false},
      {"v1.2", false},
      {"ภาษา", false},
      {"๑๒", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_url_like(c.token), c.url_like) << c.token;
}

TEST(LooksEnglish, Cases) {
  struct Case {
    const char* text;
    bool english;
  };
  const Case cases[] = {
      {"(hello),", true},       // brackets and comma trimmed
      {"\"Hello\"!", true},
      {"a1", true},             // a non-letter beside the letter
      {"e-mail", true},
      {"xq", true},             // under 3 bytes
      {"qzxv", false},          // in no list
      {"hello qzxv", false},    // one failing token fails the text
      {"hello   world\n", true},
      {"ภาษาa", false},         // Thai and Latin in one token
      {"ภาษา", true},           // a dictionary word
      {"(ภาษา)", true},
      {"กขคงจ", false},         // short Thai, not a dictionary word
      {"กขคงจฉชซฌญฎ", true},    // 11 characters
      {"กขคงจฉชซฌญ", false},    // 10 characters
      {"123.45", true},
      {"😀", true},
      {"()", true},             // empty once trimmed
      {"", true},
      {"   ", true},
  };
  for (const Case& c : cases) EXPECT_EQ(looks_english(c.text), c.english) << c.text;
}

}  // namespace
}  // namespace quillora
