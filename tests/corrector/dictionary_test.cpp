#include "corrector/dictionary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillora {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

std::vector<std::pair<std::string, std::uint32_t>> bucket_of(const Dictionary& dict,
                                                             std::size_t length) {
  std::vector<std::pair<std::string, std::uint32_t>> out;
  for (const DictEntry& e : dict.bucket(length)) out.emplace_back(std::string(e.word), e.count);
  return out;
}

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(LoadDictionary, SkipsMalformedLinesAndKeepsTheRest) {
  const std::string frequency =
      "ข้าว\t500\r\n"           // carriage return before the line feed
      "ไม่มีแท็บ 12\n"           // no TAB
      "ว่าง\t\n"                 // empty count
      "ผิด\tabc\n"               // not a number
      "ลบ\t-5\n"                 // not unsigned
      "ใหญ่\t4294967296\n"       // past 32 bits
      "มาก\t4294967295\n"        // the largest count
      "บวก\t+7\n"                // a leading plus is accepted
      "สาม\t3\tmore\tfields\n"   // fields after the count are ignored
      "ก\t100\n"                 // one character
      "\t100\n"                  // empty word
      "พ่อ \t9\n"                // the word is not trimmed
      "กข\t40";                  // last line without a line feed
  const Dictionary dict = load_dictionary(frequency, "");

  EXPECT_EQ(dict.size(), 6u);
  EXPECT_EQ(dict.count("ข้าว"), 500u);
  EXPECT_EQ(dict.count("บวก"), 7u);
  EXPECT_EQ(dict.count("สาม"), 3u);
  EXPECT_EQ(dict.count("กข"), 40u);
  EXPECT_TRUE(dict.contains("พ่อ "));
  EXPECT_EQ(dict.count("มาก"), 4294967295u);
  for (std::string_view skipped : {"ว่าง", "ผิด", "ลบ", "ใหญ่", "ก", "", "ไม่มีแท็บ 12"}) {
    EXPECT_FALSE(dict.contains(skipped)) << skipped;
  }
  EXPECT_THAT(bucket_of(dict, 4), ElementsAre(Pair("ข้าว", 500u), Pair("พ่อ ", 9u)));
}

TEST(LoadDictionary, KeepsWordsOfTwoToTwentyCharacters) {
  const std::string twenty = repeated("ก", 20);
  const std::string twenty_one = repeated("ข", 21);
  const Dictionary dict = load_dictionary(twenty + "\t5\n" + twenty_one + "\t9\nคน\t3\n", "");

  EXPECT_TRUE(dict.contains(twenty));
  EXPECT_FALSE(dict.contains(twenty_one));
  EXPECT_EQ(dict.max_len(), 20u);
  EXPECT_TRUE(dict.bucket(21).empty());
  EXPECT_EQ(load_dictionary("คน\t3\nข้าว\t1\n", "").max_len(), 4u);
  EXPECT_EQ(load_dictionary("", "").max_len(), 0u);
}

TEST(LoadDictionary, StandardSpellingsCountAtLeastTwentyThousandAndFollowTheList) {
  const std::string frequency =
      "ข้าว\t500\n"
      "แอป\t15\n"
      "ดาวน์โหลด\t25000\n"
      "ใหญ่\t7\n";
  const std::string standard =
      "# comment line\n"
      "\n"
      "  โค้ด  \r\n"   // trimmed
      "แอป\n"
      "แชร์\n"
      "ดาวน์โหลด\n"
      "เพจ\n";
  const Dictionary dict = load_dictionary(frequency, standard);

  EXPECT_EQ(dict.count("แอป"), 20000u);         // raised
  EXPECT_EQ(dict.count("ดาวน์โหลด"), 25000u);   // the larger count wins
  EXPECT_EQ(dict.count("โค้ด"), 20000u);        // added
  EXPECT_FALSE(dict.contains("# comment line"));
  // Added spellings follow the list's words of their length, in the
  // standard list's order.
  EXPECT_THAT(bucket_of(dict, 4), ElementsAre(Pair("ข้าว", 500u), Pair("ใหญ่", 7u),
                                              Pair("โค้ด", 20000u), Pair("แชร์", 20000u)));
  EXPECT_THAT(bucket_of(dict, 3), ElementsAre(Pair("แอป", 20000u), Pair("เพจ", 20000u)));
}

TEST(LoadDictionary, EntriesAgreeWithTheCountMap) {
  const Dictionary dict = load_dictionary("ข้าว\t500\nกข\t40\nแมว\t12\n", "เพจ\n");
  std::size_t entries = 0;
  for (std::size_t length = 0; length <= dict.max_len(); ++length) {
    for (const DictEntry& e : dict.bucket(length)) {
      ++entries;
      EXPECT_EQ(e.chars.size(), length);
      EXPECT_EQ(dict.count(e.word), e.count);
    }
  }
  EXPECT_EQ(entries, dict.size());
  EXPECT_EQ(dict.bucket(3)[1].chars, U"เพจ");
}

TEST(LoadDictionary, BrokenUtf8StaysWithinItsWord) {
  // A truncated sequence at the end of a word must not pull in the next one.
  const Dictionary dict = load_dictionary("ก\xE0\xB8\t5\nคน\t3\n", "");
  ASSERT_EQ(dict.bucket(3).size(), 1u);
  EXPECT_EQ(dict.bucket(3)[0].chars, U"ก\uFFFD\uFFFD");
  ASSERT_EQ(dict.bucket(2).size(), 1u);
  EXPECT_EQ(dict.bucket(2)[0].chars, U"คน");
  EXPECT_EQ(dict.count("คน"), 3u);
}

TEST(LoadDictionary, SurvivesAMove) {
  // Entries point into storage the dictionary owns; a move must keep it.
  Dictionary first = load_dictionary("กข\t40\n", "");
  const Dictionary second = std::move(first);
  EXPECT_EQ(second.count("กข"), 40u);
  EXPECT_EQ(second.bucket(2)[0].word, "กข");
  EXPECT_EQ(second.bucket(2)[0].chars, U"กข");
}

}  // namespace
}  // namespace quillora
