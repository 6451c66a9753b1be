#include "corrector/candidates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/text.h"
#include "corrector/distance.h"
#include "corrector/segment.h"

namespace quillora {
namespace {

using Texts = std::vector<std::string>;

// The dictionary words within the limit, in bucket order, scored as defined.
std::vector<ScoredCandidate> plain_scan(std::string_view word) {
  const Dictionary& dictionary = DICTIONARY();
  const std::u32string chars = to_code_points(word);
  const std::size_t n = chars.size();
  if (n < 2 || n > 14) return {};
  const float limit = n < 4 ? 1.25f : (n < 7 ? 1.65f : 2.2f);
  std::vector<ScoredCandidate> found;
  for (std::size_t length = std::max<std::size_t>(2, n - 2);
       length <= std::min(dictionary.max_len(), n + 2); ++length) {
    for (const DictEntry& entry : dictionary.bucket(length)) {
      if (entry.word == word || entry.count < 3) continue;
      const float d = thai_edit_distance(chars, entry.chars);
      if (d > limit) continue;
      found.push_back({entry.word, d + static_cast<float>(std::log(static_cast<double>(entry.count))) *
                                            -0.035f});
    }
  }
  return found;
}

bool has_text(const std::vector<ScoredCandidate>& list, std::string_view text) {
  return std::ranges::any_of(list, [&](const ScoredCandidate& c) { return c.text == text; });
}

TEST(EditCandidates, TypoFixFirstThenTheDictionaryWordsInOrder) {
  const std::vector<ScoredCandidate> list = edit_candidates("คยบ");
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.front(), (ScoredCandidate{"ครับ", -10.0f}));
  const std::vector<ScoredCandidate> words(list.begin() + 1, list.end());
  EXPECT_EQ(words, plain_scan("คยบ"));
  // "รวย" lies exactly at the limit of a three-character word.
  ASSERT_EQ(thai_edit_distance(to_code_points("คยบ"), to_code_points("รวย")), 1.25f);
  EXPECT_TRUE(has_text(words, "รวย"));

  // A typo fix close enough comes again from the dictionary.
  const std::vector<ScoredCandidate> thanks = edit_candidates("ขอบคุน");
  EXPECT_EQ(thanks.front(), (ScoredCandidate{"ขอบคุณ", -10.0f}));
  EXPECT_EQ(std::ranges::count(thanks, "ขอบคุณ", &ScoredCandidate::text), 2);
}

TEST(EditCandidates, AgreesWithAPlainScanOfTheDictionary) {
  // Lengths 2 to 14; some dictionary words, some not.
  for (const char* word : {"กั", "กัย", "เลน", "ภาษไทย", "ภาษาไท", "สวัสดีคับ",
                           "ทำงานหนักมากเลน", "ไปกินข้าวกัยเพื่อ", "ๆๆ"}) {
    EXPECT_EQ(edit_candidates(word), plain_scan(word)) << word;
  }
  // The typed word itself is never a candidate, even as a dictionary word.
  ASSERT_TRUE(DICTIONARY().contains("กัย"));
  EXPECT_FALSE(has_text(edit_candidates("กัย"), "กัย"));
  EXPECT_FALSE(edit_candidates("กัย").empty());
}

TEST(EditCandidates, OnlyTheTypoFixOutsideTwoToFourteenCharacters) {
  EXPECT_TRUE(edit_candidates("").empty());
  EXPECT_TRUE(edit_candidates("ก").empty());
  EXPECT_TRUE(edit_candidates("ไปกินข้าวกัยเพื่อน").empty());  // 18 characters
  // Two characters: the typo fix and dictionary words.
  const std::vector<ScoredCandidate> two = edit_candidates("ใร");
  EXPECT_EQ(two.front(), (ScoredCandidate{"ใน", -10.0f}));
  EXPECT_GT(two.size(), 1u);
}

TEST(EditCandidates, OnlyTheTypoFixFollowsTheSlangSettingAlsoWhenCached) {
  std::atomic<bool> slang{false};
  TrustCache trust_cache;
  const CandidateSearch search(WordTrust(DICTIONARY(), trust_cache, slang), NEAR_WORD_INDEX());
  const std::vector<ScoredCandidate> standard = search.edit_candidates("แอพ");
  ASSERT_FALSE(standard.empty());
  EXPECT_EQ(standard.front(), (ScoredCandidate{"แอป", -10.0f}));
  slang = true;
  const std::vector<ScoredCandidate> slangy = search.edit_candidates("แอพ");
  EXPECT_EQ(slangy, std::vector<ScoredCandidate>(standard.begin() + 1, standard.end()));
}

TEST(EditCandidateCache, KeepsTwoGenerations) {
  EditCandidateCache cache;
  const auto words = std::make_shared<const std::vector<ScoredCandidate>>(
      std::vector<ScoredCandidate>{{"ครับ", 1.0f}});
  const auto key = [](std::size_t i) { return std::to_string(i); };
  const std::size_t generation = EditCandidateCache::kGenerationSize;
  for (std::size_t i = 0; i < generation; ++i) cache.store(key(i), words);
  cache.store(key(generation), words);  // the first generation becomes the old one
  EXPECT_EQ(cache.find(key(0)), words);  // found there, and brought back
  for (std::size_t i = generation + 1; i < 2 * generation + 1; ++i) cache.store(key(i), words);
  EXPECT_EQ(cache.find(key(1)), nullptr);  // two generations ago
  EXPECT_EQ(cache.find(key(0)), words);
  EXPECT_EQ(cache.find(key(2 * generation)), words);
}

void expect_sound(const Texts& texts, std::string_view typed) {
  EXPECT_LE(texts.size(), 6u) << typed;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_NE(texts[i], typed);
    EXPECT_TRUE(can_segment(texts[i])) << texts[i];
    EXPECT_EQ(std::ranges::count(texts, texts[i]), 1) << texts[i];
  }
}

TEST(SplitCandidates, EmbeddedDictionaryExamples) {
  const Texts thanks = split_candidates("ขอบคุน");
  ASSERT_FALSE(thanks.empty());
  EXPECT_EQ(thanks.front(), "ขอบคุณ");  // the typo fix; its repeat from the dictionary is dropped
  expect_sound(thanks, "ขอบคุน");

  // Normalisation alone mends it.
  const Texts doubled = split_candidates("ครัับ");
  ASSERT_FALSE(doubled.empty());
  EXPECT_EQ(doubled.front(), "ครับ");
  expect_sound(doubled, "ครัับ");

  // One stretch between parts that cut.
  const Texts phrase = split_candidates("ไปกินข้าวกัยเพื่อน");
  ASSERT_GE(phrase.size(), 2u);
  EXPECT_EQ(phrase[0], "ไปกินข้าวกับเพื่อน");
  EXPECT_EQ(phrase[1], "ไปกินข้าวกันเพื่อน");
  expect_sound(phrase, "ไปกินข้าวกัยเพื่อน");

  for (const char* word : {"สวสดี", "ภาษไทย", "ครับ", "กัย"}) expect_sound(split_candidates(word), word);
}

TEST(SegmentCandidates, EmbeddedDictionaryExamples) {
  const Texts texts = segment_candidates("ไปกินข้าวกัยเพื่อน");
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[0], "ไปกินข้าวกับเพื่อน");
  EXPECT_EQ(texts[1], "ไปกินข้าวกันเพื่อน");
  expect_sound(texts, "ไปกินข้าวกัยเพื่อน");
  for (const char* word : {"ขอบคุน", "กินขาว", "ครัย"}) {
    const Texts some = segment_candidates(word);
    EXPECT_FALSE(some.empty()) << word;
    expect_sound(some, word);
  }
}

TEST(SegmentCandidates, FourToFortyCharactersOnly) {
  EXPECT_TRUE(segment_candidates("กัย").empty());
  const std::string forty = std::string("ไปกินข้าวกัยเพื่อน") + "ไปกินข้าวกัยเพื่อน" + "ครับ";
  ASSERT_EQ(code_point_count(forty), 40u);
  EXPECT_FALSE(segment_candidates(forty).empty());
  EXPECT_TRUE(segment_candidates(forty + "ๆ").empty());
  // Counted after normalisation: five typed characters, four once normalised.
  EXPECT_FALSE(segment_candidates("ครัับ").empty());
}

// "คา" and "ขา" are equally frequent and equally far from "ปา"; "คา" is
// listed first. Both are trusted without a near-miss test.
class EqualScoresTest : public ::testing::Test {
 protected:
  Dictionary dictionary = load_dictionary("คา\t20000\nขา\t20000\n", "");
  NearWordIndex index{dictionary};
  TrustCache trust_cache;
  std::atomic<bool> slang{false};
  CandidateSearch search{WordTrust(dictionary, trust_cache, slang), index};
};

TEST_F(EqualScoresTest, KeepTheOrderInWhichTheyWereFound) {
  const std::vector<ScoredCandidate> edits = search.edit_candidates("ปา");
  ASSERT_EQ(edits.size(), 2u);
  EXPECT_EQ(edits[0].text, "คา");
  EXPECT_EQ(edits[1].text, "ขา");
  EXPECT_EQ(edits[0].score, edits[1].score);

  EXPECT_EQ(search.split_candidates("ปา"), (Texts{"คา", "ขา"}));
  // Paths of equal score: by the stretch extended first, then repair order.
  EXPECT_EQ(search.segment_candidates("ปาปา"), (Texts{"คาคา", "คาขา", "ขาคา", "ขาขา"}));
}

}  // namespace
}  // namespace quillora
