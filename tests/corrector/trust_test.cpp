/*
 * Pins down when a word counts as trusted: by its frequency, by how its neighbours compare, and by
 * the chat slang flag. Several tests build a tiny dictionary through a fixture with its own cache
 * and flag, so each answer follows from the few counts written in the test. The test on the
 * embedded dictionary uses the process-wide flag and cache instead, and therefore sets the flag
 * itself before asking. The last two tests cover the variant spellings that the flag lets through.
 */
#include "corrector/trust.h"

#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "corrector/variants.h"

namespace quillora {
namespace {

// A dictionary and a trust context over it, with a cache and flag of its own.
struct Fixture {
  explicit Fixture(std::string_view frequency_list)
      : dictionary(load_dictionary(frequency_list, "")) {}
  bool trusted(std::string_view word) const { return trust.is_trusted_word(word); }

  Dictionary dictionary;
  TrustCache cache;
  std::atomic<bool> preserve_chat_slang{false};
  // Declared last because members are initialised in declaration order and this one is built from
  // the three above. Tests change the flag and the cache afterwards and see the effect through it.
  WordTrust trust{dictionary, cache, preserve_chat_slang};
};

TEST(IsTrustedWord, CountBoundariesAndNearMisses) {
  struct Case {
    const char* list;
    const char* word;
    bool trusted;
    const char* why;
  };
  // Neighbours matter only for counts from 300 to 19999. A neighbour blocks a word once it reaches
  // 20 times its count: 300 * 20 = 6000, so 6000 blocks and 5999 does not. For ไม้ the bar is
  // 10420 * 20 = 208400, well under 451244.
  const Case cases[] = {
      {"ปลา\t299\n", "ปลา", false, "below 300"},
      {"ปลา\t300\n", "ปลา", true, "300 with no frequent neighbour"},
      {"ปลา\t19999\n", "ปลา", true, "middle band with no frequent neighbour"},
      {"ปลา\t20000\n", "ปลา", true, "20000 is trusted outright"},
      {"ปลา\t300\n", "ปลาทู", false, "not in the dictionary"},
      {"ไม่\t451244\nไม้\t10420\n", "ไม้", false, "one key from a far more frequent word"},
      {"คน\t6000\nคัน\t300\n", "คัน", false, "neighbour one character shorter, exactly 20 times"},
      {"คน\t5999\nคัน\t300\n", "คัน", true, "neighbour just under 20 times as frequent"},
      {"คัน\t6000\nคน\t300\n", "คน", false, "neighbour one character longer"},
      {"ดี\t6000\nดิ\t300\n", "ดิ", false, "distance exactly 0.45 is a near miss"},
      {"ลำ\t6000\nลด\t300\n", "ลด", true, "distance 0.48 is not"},
      {"ไม่\t451244\nไม้\t20000\n", "ไม้", true, "from 20000 up no neighbour is looked for"},
      {"กากา\t100000\nกา\t300\n", "กา", true, "two characters longer is out of reach"},
  };
  for (const Case& c : cases) {
    // A new fixture for each row, because the same word returns with other counts: an answer
    // cached for คัน beside 6000 would spoil the row with 5999.
    Fixture f(c.list);
    EXPECT_EQ(f.trusted(c.word), c.trusted) << c.word << ": " << c.why;
  }
}

TEST(IsTrustedWord, ChatSlangVariantsOnlyWhilePreserved) {
  // Both listed counts are under 300 and the other two words are not listed, so only the flag can
  // make these words trusted.
  Fixture f("แอพ\t92\nเม้น\t5\n");
  for (std::string_view word : {"แอพ", "เดว", "เม้น", "ก๊อปปี้"}) {
    f.preserve_chat_slang = false;
    EXPECT_FALSE(f.trusted(word)) << word;
    f.preserve_chat_slang = true;
    EXPECT_TRUE(f.trusted(word)) << word;
  }
  f.preserve_chat_slang = true;
  EXPECT_FALSE(f.trusted("แอพๆ"));
}

TEST(IsTrustedWord, CachesOnlyTheNearMissAnswers) {
  // Each word is settled at a different stage: ไม่ is over 20000, ปลา is under 300, and only ไม้
  // needs the search for neighbours, which is the answer worth caching.
  Fixture f("ไม่\t451244\nไม้\t10420\nปลา\t299\n");
  EXPECT_FALSE(f.trusted("ไม้"));
  EXPECT_EQ(f.cache.lookup("ไม้"), false);
  EXPECT_TRUE(f.trusted("ไม่"));
  EXPECT_FALSE(f.trusted("ปลา"));
  EXPECT_EQ(f.cache.size(), 1u);

  // A second call answers from the cache without scanning again: a planted
  // answer comes back unchanged.
  f.cache.store("ไม้", true);
  EXPECT_TRUE(f.trusted("ไม้"));
  // Storing under a key already present replaces its answer instead of adding an entry.
  EXPECT_EQ(f.cache.size(), 1u);
}

TEST(HasFrequentNearMiss, ThresholdSaturatesAtTheLargestCount) {
  // 300000000 * 20 is 6000000000, more than 32 bits hold, so the bar stops at 4294967295. Had it
  // wrapped round to 1705032704, the count 4294967294 would pass it and the second check would
  // fail.
  const std::u32string word = U"ไม้";
  Fixture top("ไม่\t4294967295\n");
  Fixture below("ไม่\t4294967294\n");
  EXPECT_TRUE(has_frequent_near_miss(top.dictionary, word, 300000000, 3));
  EXPECT_FALSE(has_frequent_near_miss(below.dictionary, word, 300000000, 3));
  EXPECT_FALSE(has_frequent_near_miss(top.dictionary, word, 300000000, 4));  // no such bucket
}

TEST(IsTrustedWord, EmbeddedDictionaryExamples) {
  PRESERVE_CHAT_SLANG = false;
  for (std::string_view word : {"ไม้", "ฝน", "คัน", "แอพ", "เดว", "เม้น", "", "ก"}) {
    EXPECT_FALSE(is_trusted_word(word)) << word;
  }
  // ภาษา (21080) is trusted outright, while เท่านั้น (19901) and ชื่อ (19574) fall just short of
  // 20000 and have to pass the neighbour test.
  for (std::string_view word : {"ภาษา", "เท่านั้น", "ชื่อ", "แอปพลิเคชัน", "ดาวน์โหลด", "ครับ"}) {
    EXPECT_TRUE(is_trusted_word(word)) << word;
  }
  // Asked twice, the near-miss test runs once.
  EXPECT_EQ(TRUST_CACHE().lookup("ไม้"), false);
  EXPECT_FALSE(is_trusted_word("ไม้"));

  PRESERVE_CHAT_SLANG = true;
  for (std::string_view word : {"แอพ", "เดว", "เม้น"}) EXPECT_TRUE(is_trusted_word(word)) << word;
  // Leaves the shared flag off for tests that run later in the process. EXPECT failures do not end
  // the test, so this line is reached after them too.
  PRESERVE_CHAT_SLANG = false;
}

TEST(StandardSpelling, MatchesWholeWordsOnly) {
  EXPECT_EQ(standard_spelling("แอพ"), "แอป");
  EXPECT_EQ(standard_spelling("อัปเดท"), "อัปเดต");
  EXPECT_EQ(standard_spelling("เดว"), "เดี๋ยว");
  EXPECT_EQ(standard_spelling("แอพๆ"), std::nullopt);
  EXPECT_EQ(standard_spelling("แอ"), std::nullopt);
  EXPECT_EQ(standard_spelling("เม้น"), std::nullopt);
  EXPECT_EQ(standard_spelling(""), std::nullopt);
}

TEST(IsVariantSpelling, KnowsTheTableAndTheExtraSlang) {
  for (std::string_view word : {"แอพ", "โปรเจค", "เวอร์ชั่น", "เม้น", "เม้นท์", "ก็อป", "ก๊อป", "ก็อปปี้", "ก๊อปปี้"}) {
    EXPECT_TRUE(is_variant_spelling(word)) << word;
  }
  for (std::string_view word : {"แอป", "โปรเจกต์", "เม้นๆ", ""}) {
    EXPECT_FALSE(is_variant_spelling(word)) << word;
  }
}

}  // namespace
}  // namespace quillora
