#include "corrector/run_correction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "base/text.h"
#include "corrector/distance.h"
#include "corrector/segment.h"
#include "corrector/trust.h"

namespace quillora {
namespace {

struct Case {
  const char* text;
  const char* expected;
};

TEST(CorrectMixedText, CorrectsThaiRunsAndKeepsEverythingElseByteForByte) {
  const Case cases[] = {
      {"", ""},
      {"abc, def 123!?", "abc, def 123!?"},
      {"ok คยบ 555 ขอบคุน :)\tจ้า\n🙂x", "ok ครับ 555 ขอบคุณ :)\tจ้า\n🙂x"},
      {"  คยบ  ", "  ครับ  "},
      {"A1 เเมว b2", "A1 แมว b2"},  // normalised before it is cut into runs
  };
  for (const Case& c : cases) EXPECT_EQ(correct_mixed_text(c.text), c.expected) << c.text;
}

TEST(CorrectThaiRun, EmbeddedDictionaryExamples) {
  ASSERT_EQ(DICTIONARY().count("ใร"), 28u);
  ASSERT_EQ(DICTIONARY().count("กัย"), 92u);
  const Case cases[] = {
      {"ใร", "ใน"},    // the typo table comes before the dictionary
      {"กัย", "กัย"},  // a listed word stays, although "กับ" is one key away
      {"ไปกินข้าวกัยเพื่อน", "ไปกินข้าวกับเพื่อน"},
      {"ไปทำงาย", "ไปทำงาน"},
      {"คยบๆ", "ครับๆ"},  // the repetition mark is a piece of its own
      {"ดีๆ", "ดีๆ"},
      {"เพือนๆ", "เพื่อนๆ"},
      {"ข้าวพัด", "ข้าวผัด"},  // mistyped pairs
      {"ร้ายอาหาร", "ร้านอาหาร"},
      {"ไม่ได", "ไม่ได้"},
      {"คนไท", "คนไทย"},
      {"ข้าวผัด", "ข้าวผัด"},
  };
  for (const Case& c : cases) EXPECT_EQ(correct_thai_run(c.text), c.expected) << c.text;
}

std::string repeated(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST(CorrectThaiRun, RunsOfTrustedWordsStayAsTyped) {
  // Each cuts into trusted words, some the repairs used to rewrite; between
  // them their words have counts in every band the repairs tell apart.
  const char* phrases[] = {
      "สีเก่าที่เลือกไว้",    // เก่า 7756, เลือก 17199 (once "สีเก่าที่เลิกไว้")
      "ค่าเริ่มต้นของระบบ",  // เริ่มต้น 4331
      "กรุณาป้อนชื่อแฟ้ม",   // แฟ้ม 590 (once "กรณีป้อนชื่อแฟ้ม")
      "ที่สมาชิกขนาดของ",   // once "ทั่วสมาชิกขนาดของ"
      "ขนาดตัวอักษร",      // once "ขนาดตัวอีกษา"
      "ที่บรรทัด",
      "กลุ่มการกระทำ",
      "ถาดกลาง",
      "กินข้าวกับเพื่อน",
      "ค้าบ",  // chat spellings
      "ขอบคุณค้าบ",
      "ได้งับ",
      "จริงหรอ",
      "ไปป่ะ",
  };
  for (const char* phrase : phrases) {
    ASSERT_TRUE(can_segment(phrase)) << phrase;
    EXPECT_EQ(correct_thai_run(phrase), phrase) << phrase;
  }
  EXPECT_EQ(correct_thai_run(repeated("สีเก่าที่เลือกไว้", 200)), repeated("สีเก่าที่เลือกไว้", 200));
}

TEST(CorrectThaiRun, RunsOfTrustedWordsTakeOnlyTheTypoTableAndThePairs) {
  std::atomic<bool> slang{false};
  const RunCorrector corrector(NEAR_WORD_INDEX(), WordTrust(DICTIONARY(), TRUST_CACHE(), slang));
  const Case cases[] = {
      {"ข้าวพัด", "ข้าวผัด"},
      {"ร้ายอาหาร", "ร้านอาหาร"},  // cut as ร้าย อา หาร, but the pair is found
      {"กินข่าว", "กินข้าว"},
      {"หิวข่าวมาก", "หิวข้าวมาก"},
      {"วันนี้ร้ายข้าวพัดปิด", "วันนี้ร้านข้าวผัดปิด"},  // a mended word begins the next pair
      {"เช็คอีเมล", "เช็กอีเมล"},                    // the standard spelling of a piece
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(can_segment(c.text)) << c.text;
    EXPECT_EQ(corrector.correct_thai_run(c.text), c.expected) << c.text;
  }
}

TEST(CorrectThaiRun, ARepairThatLeavesANonWordIsNotMade) {
  // The repairs found for these do not cut into trusted words ("ปริญญใคร",
  // "ไอศึกรัม", "คณาจ่าย", "สังคมทยา").
  for (const char* typed : {"ปริญญมตรี", "ไอศกรัม", "คณาจารยื", "สังคมวทยา"}) {
    ASSERT_FALSE(can_segment(typed)) << typed;
    EXPECT_EQ(correct_thai_run(typed), typed) << typed;
  }
  // A long run is repaired whole or not at all.
  EXPECT_EQ(correct_thai_run(repeated("ไปกินข้าวกัยเพื่อน", 100)), repeated("ไปกินข้าวกับเพื่อน", 100));
  const std::string with_non_word =
      repeated("ไปกินข้าวกัยเพื่อน", 100) + "ปริญญมตรี" + repeated("ไปกินข้าวกัยเพื่อน", 100);
  EXPECT_EQ(correct_thai_run(with_non_word), with_non_word);
}

TEST(CorrectThaiRun, VariantSpellingsFollowTheSlangSetting) {
  std::atomic<bool> slang{false};
  const RunCorrector corrector(NEAR_WORD_INDEX(), WordTrust(DICTIONARY(), TRUST_CACHE(), slang));
  EXPECT_EQ(corrector.correct_thai_run("แอพ"), "แอป");
  EXPECT_EQ(corrector.correct_mixed_text("แอพใหม่ เดวนะ"), "แอปใหม่ เดี๋ยวนะ");
  slang = true;
  EXPECT_EQ(corrector.correct_thai_run("แอพ"), "แอพ");
  EXPECT_EQ(corrector.correct_mixed_text("แอพใหม่ เดวนะ"), "แอพใหม่ เดวนะ");
}

// A dictionary small enough to know every distance.
class BestSegmentCandidateTest : public ::testing::Test {
 protected:
  std::optional<SegmentCandidate> best(std::string_view word, std::uint32_t min_count,
                                       float limit) {
    return corrector.best_segment_candidate(word, true, min_count, limit);
  }
  // "คา" and "ขา" are both 1.2 from "ปา" and equally frequent; "คา" is listed first.
  Dictionary dictionary =
      load_dictionary("คา\t600\nขา\t600\nขาว\t600\nคาว\t100\nกขคงจฉชซฌญฎฏฐฑฒ\t600\n", "");
  NearWordIndex index{dictionary};
  TrustCache trust_cache;
  std::atomic<bool> slang{false};
  RunCorrector corrector{index, WordTrust(dictionary, trust_cache, slang)};
};

TEST_F(BestSegmentCandidateTest, TypoTableAnswersWhateverTheArguments) {
  const SegmentCandidate fix{"ครับ", 0.25f, 50000};
  EXPECT_EQ(best("คยบ", 1000000, 0.0f), fix);
  EXPECT_EQ(corrector.best_segment_candidate("คยบ", false, 0, 0.0f), fix);
}

TEST_F(BestSegmentCandidateTest, ScoresDistanceAndCount) {
  // Equal scores: the first listed stays.
  EXPECT_EQ(best("ปา", 0, 1.25f), (SegmentCandidate{"คา", 1.2f, 600}));
  // A later, strictly better entry wins; the word itself is not left out.
  EXPECT_EQ(best("ขาว", 0, 1.25f), (SegmentCandidate{"ขาว", 0.0f, 600}));
  // Counts below the floor are passed over.
  EXPECT_EQ(best("คาว", 0, 1.25f), (SegmentCandidate{"คาว", 0.0f, 100}));
  EXPECT_EQ(best("คาว", 101, 1.25f), (SegmentCandidate{"คา", 1.0f, 600}));
  EXPECT_EQ(best("ปา", 601, 1.25f), std::nullopt);
}

TEST_F(BestSegmentCandidateTest, LimitIsInclusive) {
  EXPECT_EQ(best("ปา", 0, 1.2f), (SegmentCandidate{"คา", 1.2f, 600}));
  EXPECT_EQ(best("ปา", 0, std::nextafter(1.2f, 0.0f)), std::nullopt);
  // Without the given limit it goes by length: 0.75 below four characters.
  EXPECT_EQ(corrector.best_segment_candidate("ปา", false, 0, 5.0f), std::nullopt);
  EXPECT_EQ(corrector.best_segment_candidate("คาว", false, 0, 0.0f),
            (SegmentCandidate{"คาว", 0.0f, 100}));
}

TEST_F(BestSegmentCandidateTest, LooksAtOneLengthLessToTwoMore) {
  EXPECT_EQ(best("ขาๆ", 0, 2.0f)->text, "ขา");
  EXPECT_EQ(best("ขาๆๆ", 0, 2.0f), std::nullopt) << "ขา is 2.0 away, but two lengths less";
  // Words of 2 to 14 characters only, even when the dictionary has longer.
  EXPECT_EQ(best("ค", 0, 9.0f), std::nullopt);
  EXPECT_EQ(best("กขคงจฉชซฌญฎฏฐฑฒ", 0, 9.0f), std::nullopt);
}

// The search gives what a plain scan of the whole dictionary gives.
TEST(BestSegmentCandidate, AgreesWithAPlainScanOfTheDictionary) {
  const Dictionary& dictionary = DICTIONARY();
  const auto plain_scan = [&](std::string_view word, std::uint32_t min_count,
                              float limit) -> std::optional<SegmentCandidate> {
    const std::u32string chars = to_code_points(word);
    const std::size_t n = chars.size();
    std::optional<SegmentCandidate> best;
    float best_score = 0.0f;
    for (std::size_t length = std::max<std::size_t>(2, n - 1);
         length <= std::min(dictionary.max_len(), n + 2); ++length) {
      for (const DictEntry& entry : dictionary.bucket(length)) {
        if (entry.count < min_count) continue;
        const float d = thai_edit_distance(chars, entry.chars);
        if (d > limit) continue;
        const float score = d + static_cast<float>(std::log(static_cast<double>(entry.count))) * -0.035f;
        if (!best || score < best_score) {
          best = SegmentCandidate{entry.word, d, entry.count};
          best_score = score;
        }
      }
    }
    return best;
  };
  const char* words[] = {"ภาษาไท", "กัย", "เลน", "นค", "ทำงาย", "สวัสดีคับ", "ไปกินข้าวกัยเพื่อ"};
  const std::pair<std::uint32_t, float> arguments[] = {
      {0, 0.6f}, {500, 0.5f}, {777, 1.25f}, {5000, 2.6f}, {20000, 1.65f}};
  for (const char* word : words) {
    for (const auto& [min_count, limit] : arguments) {
      EXPECT_EQ(best_segment_candidate(word, true, min_count, limit),
                plain_scan(word, min_count, limit))
          << word << " " << min_count << " " << limit;
    }
  }
}

}  // namespace
}  // namespace quillora
