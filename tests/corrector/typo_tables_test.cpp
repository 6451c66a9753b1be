/*
 * Checks the two tables of known mistakes: fixes for single words, and pairs of words of which one
 * is mistyped. A word fix may also come from the variant spellings, which apply only while chat
 * slang is not preserved. The flag is passed in by most checks, and one test reads the
 * process-wide flag instead.
 */
#include "corrector/typo_tables.h"

#include <gtest/gtest.h>

#include "corrector/trust.h"

namespace quillora {
namespace {

using Pair = std::pair<std::string_view, std::string_view>;

TEST(CommonTypoFix, FrequentTyposWhateverTheSlangSetting) {
  // Running under both settings shows that these fixes do not depend on the variant spellings.
  for (const bool slang : {false, true}) {
    EXPECT_EQ(common_typo_fix("คยบ", slang), "ครับ");
    EXPECT_EQ(common_typo_fix("ใร", slang), "ใน");
    EXPECT_EQ(common_typo_fix("ขอบคุน", slang), "ขอบคุณ");
    EXPECT_EQ(common_typo_fix("ครับ", slang), std::nullopt);
    EXPECT_EQ(common_typo_fix("คยบๆ", slang), std::nullopt) << "whole words only";
  }
}

TEST(CommonTypoFix, VariantSpellingsOnlyWhileSlangIsNotPreserved) {
  // "เดว" is a variant only, in no typo table of its own.
  EXPECT_EQ(common_typo_fix("แอพ", false), "แอป");
  EXPECT_EQ(common_typo_fix("เดว", false), "เดี๋ยว");
  EXPECT_EQ(common_typo_fix("แอพ", true), std::nullopt);
  EXPECT_EQ(common_typo_fix("เดว", true), std::nullopt);
  EXPECT_EQ(common_typo_fix("เม้น", false), std::nullopt) << "chat slang without a standard spelling";
}

TEST(CommonTypoFix, ReadsTheProcessWideSlangFlag) {
  // Takes the old value and sets the new one in a single step, so that the last line can put the
  // flag back for other tests.
  const bool was = PRESERVE_CHAT_SLANG.exchange(true);
  EXPECT_EQ(common_typo_fix("แอพ"), std::nullopt);
  PRESERVE_CHAT_SLANG = false;
  EXPECT_EQ(common_typo_fix("แอพ"), "แอป");
  PRESERVE_CHAT_SLANG = was;
}

TEST(JoinPhrasePairs, MendsKnownPairsOnly) {
  EXPECT_EQ(join_phrase_pairs("ข้าว", "พัด"), (Pair{"ข้าว", "ผัด"}));
  EXPECT_EQ(join_phrase_pairs("ร้าย", "อาหาร"), (Pair{"ร้าน", "อาหาร"}));
  EXPECT_EQ(join_phrase_pairs("คน", "ไท"), (Pair{"คน", "ไทย"}));
  // A mended pair stays as it is, and the words in the other order are no pair.
  EXPECT_EQ(join_phrase_pairs("ข้าว", "ผัด"), std::nullopt);
  EXPECT_EQ(join_phrase_pairs("ร้าน", "อาหาร"), std::nullopt);
  EXPECT_EQ(join_phrase_pairs("พัด", "ข้าว"), std::nullopt);
  // The two words are matched separately, so a pair already joined in the first argument is not
  // cut up and found.
  EXPECT_EQ(join_phrase_pairs("ข้าวพัด", ""), std::nullopt);
}

}  // namespace
}  // namespace quillora
