// Invariants of the lists compiled into the program.
#include "corrector/word_lists.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "base/text.h"
#include "corrector/dictionary.h"

namespace quillora {
namespace {

struct Row {
  std::string word;
  std::uint32_t count;
};

// Rows keep the order of the list, which the sorting test relies on. A count that cannot be parsed
// stays 0, since from_chars leaves its target untouched on failure.
std::vector<Row> thai_rows() {
  std::vector<Row> rows;
  for_each_line(embedded_thai_frequency_list(), [&](std::string_view line) {
    const auto tab = line.find('\t');
    Row row{std::string(line.substr(0, tab)), 0};
    const std::string_view count = line.substr(tab + 1);
    std::from_chars(count.data(), count.data() + count.size(), row.count);
    rows.push_back(row);
  });
  return rows;
}

// The views point into the given text, so it must outlive the result.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  for_each_line(text, [&](std::string_view line) { lines.push_back(line); });
  return lines;
}

// True for an empty word as well, so callers check the length too.
bool all_lower_ascii(std::string_view word) {
  return std::ranges::all_of(word, [](char c) { return c >= 'a' && c <= 'z'; });
}

TEST(EmbeddedThaiList, HasTheCorpusHeadAndTailSortedByCount) {
  const std::vector<Row> rows = thai_rows();
  ASSERT_EQ(rows.size(), 22005u);
  EXPECT_EQ(rows.front().word, "ที่");
  EXPECT_EQ(rows.front().count, 818364u);
  EXPECT_EQ(rows[1].word, "การ");
  EXPECT_EQ(rows.back().word, "กราส");
  EXPECT_EQ(rows.back().count, 14u);
  EXPECT_EQ(rows[rows.size() - 2].word, "ดินระเบิด");
  // Compares by count alone from high to low, and rows with equal counts may stand in any order.
  EXPECT_TRUE(std::ranges::is_sorted(rows, std::ranges::greater{}, &Row::count));
  EXPECT_EQ(embedded_thai_frequency_list().back(), '\n');
}

TEST(EmbeddedThaiList, HoldsOnlyThaiWordsOfTwoToTwentyCharacters) {
  for (const Row& row : thai_rows()) {
    // Lengths are in code points, so vowel signs and tone marks count one each: ไม่ has 3
    // characters, though 9 bytes in UTF-8.
    const std::u32string chars = to_code_points(row.word);
    EXPECT_GE(chars.size(), 2u) << row.word;
    EXPECT_LE(chars.size(), 20u) << row.word;
    EXPECT_TRUE(std::ranges::all_of(chars, [](char32_t c) { return c >= 0x0E00 && c <= 0x0E7F; }))
        << row.word;
  }
}

TEST(EmbeddedThaiList, CarriesTheEditorialCounts) {
  const Dictionary& dict = DICTIONARY();
  EXPECT_EQ(dict.count("ครับ"), 25000u);
  EXPECT_EQ(dict.count("แอป"), 20000u);
  EXPECT_EQ(dict.count("ดาวน์โหลด"), 25000u);
  // Chat spellings: added, or raised over the corpus count.
  EXPECT_EQ(dict.count("ค้าบ"), 1000u);
  EXPECT_EQ(dict.count("หรอ"), 10000u);
  // Corpus counts the engine's thresholds were tuned against.
  EXPECT_EQ(dict.count("ไม่"), 451244u);
  EXPECT_EQ(dict.count("ไม้"), 10420u);
  EXPECT_EQ(dict.count("ฝน"), 5651u);
  EXPECT_EQ(dict.count("คน"), 221718u);
  // Here คน is more than 20 times as frequent: 4464 * 20 = 89280 against 221718. The trust tests
  // expect คัน to be refused, so a change to either count can alter that answer.
  EXPECT_EQ(dict.count("คัน"), 4464u);
  EXPECT_EQ(dict.count("ภาษา"), 21080u);
  EXPECT_EQ(dict.count("เท่านั้น"), 19901u);
  EXPECT_EQ(dict.count("ชื่อ"), 19574u);
  // Under the 300 a word needs to be trusted by frequency, so this spelling is trusted only while
  // chat slang is preserved.
  EXPECT_EQ(dict.count("แอพ"), 92u);
  EXPECT_EQ(dict.count("ๆๆ"), 146u);
  EXPECT_EQ(dict.count("ๆๆๆ"), 69u);
}

TEST(EmbeddedDictionary, AddsTheMissingStandardSpellings) {
  const Dictionary& dict = DICTIONARY();
  // The 26 are the entries that come on top of the rows of the frequency list.
  EXPECT_EQ(dict.size(), 22005u + 26u);
  EXPECT_EQ(dict.max_len(), 20u);
  EXPECT_EQ(dict.count("แอปพลิเคชัน"), 20000u);  // 87 in the corpus
  for (std::string_view word : {"อัปโหลด", "อีเมล", "เว็บไซต์", "รหัสผ่าน", "มือถือ", "แจ้งเตือน"}) {
    EXPECT_EQ(dict.count(word), 20000u) << word;
    EXPECT_TRUE(dict_contains(word)) << word;
  }
  // The added 7-character spellings close their bucket, in list order.
  const auto bucket = dict.bucket(7);
  // The loop below starts at size() - 4, which is unsigned and would wrap round in a shorter
  // bucket, hence an ASSERT that ends the test here.
  ASSERT_GE(bucket.size(), 4u);
  std::vector<std::string_view> tail;
  for (std::size_t i = bucket.size() - 4; i < bucket.size(); ++i) tail.push_back(bucket[i].word);
  EXPECT_THAT(tail, ::testing::ElementsAre("อัปโหลด", "เฟซบุ๊ก", "ล็อกอิน", "เทมเพลต"));
  // The entry before those four is under 20000, the count the added spellings carry above, so the
  // added ones begin exactly there.
  EXPECT_LT(bucket[bucket.size() - 5].count, 20000u);
}

TEST(EmbeddedDictionary, Membership) {
  EXPECT_FALSE(dict_contains(""));
  EXPECT_FALSE(dict_contains("ก"));
  EXPECT_TRUE(dict_contains("ๆๆ"));
  EXPECT_TRUE(dict_contains("ภาษา"));
  // The lookup is exact: a trailing space is not trimmed, so callers must pass the bare word.
  EXPECT_FALSE(dict_contains("ภาษา "));
}

TEST(EmbeddedEnglishLists, LargeListIsSortedLowerCaseWordsOfFourToFifteenLetters) {
  const std::vector<std::string_view> lines = lines_of(embedded_english_word_list());
  EXPECT_EQ(lines.size(), 202870u);
  EXPECT_TRUE(std::ranges::is_sorted(lines));
  // Sorting alone allows equal neighbours. In a sorted list duplicates stand side by side, so
  // finding no such pair proves every line distinct.
  EXPECT_EQ(std::ranges::adjacent_find(lines), lines.end());
  for (std::string_view word : lines) {
    // ASSERT stops at the first bad word instead of reporting thousands of them.
    ASSERT_TRUE(all_lower_ascii(word) && word.size() >= 4 && word.size() <= 15) << word;
  }
  EXPECT_EQ(lines.back(), "zythum");
  // Equal sizes show that loading the set neither drops nor merges a line.
  EXPECT_EQ(ENGLISH_WORDS().size(), lines.size());
  EXPECT_TRUE(ENGLISH_WORDS().contains("keyboard"));
  // Lookups respect case, so a capitalised word is not found unless the caller lowers it first.
  EXPECT_FALSE(ENGLISH_WORDS().contains("Keyboard"));
}

TEST(EmbeddedEnglishLists, CommonListHasTheEverydayAndChatWords) {
  const WordSet& common = COMMON_ENGLISH_WORDS();
  EXPECT_EQ(common.size(), 1800u);
  for (std::string_view word : common) {
    EXPECT_TRUE(all_lower_ascii(word) && word.size() >= 2 && word.size() <= 11) << word;
    if (word.size() == 2) {
      EXPECT_TRUE(word == "hi" || word == "ok") << word;
    }
  }
  for (std::string_view word : {"hi", "ok", "hello", "help", "cool", "good", "lose", "github",
                                "ollama", "okay", "thanks", "install", "about", "zoom"}) {
    EXPECT_TRUE(common.contains(word)) << word;
  }
  // The word fixer returns common words untouched, so loose has to be absent, and lose present,
  // for loose to be mended to lose.
  EXPECT_FALSE(common.contains("loose"));
  EXPECT_FALSE(common.contains("no"));
}

TEST(LoadWordSet, TrimsLinesKeepsCaseAndSkipsEmptyOnes) {
  // Six line breaks give seven lines: Hello with spaces and a carriage return round it, one empty,
  // one holding only a tab, one more pair of equal words, and a last line without a line break.
  // Three distinct words remain.
  const std::string text = "  Hello \r\n\n\t\nworld\nworld\nlast";
  const WordSet words = load_word_set(text);
  EXPECT_EQ(words.size(), 3u);
  EXPECT_TRUE(words.contains("Hello"));
  EXPECT_TRUE(words.contains("world"));
  EXPECT_TRUE(words.contains("last"));
  EXPECT_FALSE(words.contains("hello"));
}

}  // namespace
}  // namespace quillora
