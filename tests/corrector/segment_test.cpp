#include "corrector/segment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"

namespace quillora {
namespace {

// Positions of the true values of a reachability array.
std::vector<std::size_t> reachable(const std::vector<bool>& reach) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < reach.size(); ++i) {
    if (reach[i]) out.push_back(i);
  }
  return out;
}

TEST(CanSegment, EmbeddedDictionaryExamples) {
  struct Case {
    const char* text;
    bool segments;
  };
  const Case cases[] = {
      {"", true},           {"ก", true},           {"ๆ", true},
      {"a", true},          {"ครับ", true},        {"ขอบคุณครับ", true},
      {"คอมพิวเตอร์", true}, {"ภาษาไทย", true},     {"ครับๆ", true},
      {"ๆครับ", true},       {"ไม้", false},         {"ฝนตก", false},
      {"ab", false},        {"ครับ1", false},       {"ครับa", false},
  };
  for (const Case& c : cases) EXPECT_EQ(can_segment(c.text), c.segments) << c.text;
}

// Over a dictionary of two trusted words, so that no other cut exists.
class SegmentationReachTest : public ::testing::Test {
 protected:
  SegmentationReach reach(std::string_view text) {
    return segmentation_reach(trust, to_code_points(text));
  }
  Dictionary dictionary = load_dictionary("ปลา\t20000\nทู\t20000\nปลาทูน่า\t10\n", "");
  TrustCache cache;
  std::atomic<bool> slang{false};
  WordTrust trust{dictionary, cache, slang};
};

TEST_F(SegmentationReachTest, MarksTheCutsBetweenTwoWords) {
  const SegmentationReach both = reach("ปลาทู");
  ASSERT_EQ(both.forward.size(), 6u);
  ASSERT_EQ(both.backward.size(), 6u);
  EXPECT_EQ(reachable(both.forward), (std::vector<std::size_t>{0, 3, 5}));
  EXPECT_EQ(reachable(both.backward), (std::vector<std::size_t>{0, 3, 5}));

  // An untrusted tail: the front still reaches its cut, the back only the end.
  const SegmentationReach broken = reach("ปลาทูน่า");
  EXPECT_EQ(reachable(broken.forward), (std::vector<std::size_t>{0, 3, 5}));
  EXPECT_EQ(reachable(broken.backward), (std::vector<std::size_t>{8}));

  const SegmentationReach empty = reach("");
  EXPECT_EQ(empty.forward, std::vector<bool>{true});
  EXPECT_EQ(empty.backward, std::vector<bool>{true});
}

TEST_F(SegmentationReachTest, RepetitionMarkIsAPieceOfItsOwn) {
  const SegmentationReach before = reach("ๆปลา");
  EXPECT_EQ(reachable(before.forward), (std::vector<std::size_t>{0, 1, 4}));
  EXPECT_EQ(reachable(before.backward), (std::vector<std::size_t>{0, 1, 4}));
  const SegmentationReach after = reach("ปลาๆ");
  EXPECT_EQ(reachable(after.forward), (std::vector<std::size_t>{0, 3, 4}));
  EXPECT_EQ(reachable(after.backward), (std::vector<std::size_t>{0, 3, 4}));
  // Any other single character is no piece.
  EXPECT_EQ(reachable(reach("กปลา").forward), (std::vector<std::size_t>{0}));
}

TEST(SegmentationReachEmbedded, CutsBetweenTwoWords) {
  const SegmentationReach reach = segmentation_reach(to_code_points("ภาษาไทย"));
  EXPECT_TRUE(reach.forward[4] && reach.forward[7]);
  EXPECT_TRUE(reach.backward[0] && reach.backward[4]);
}

TEST(IsUnfinishedWord, EmbeddedDictionaryExamples) {
  struct Case {
    const char* text;
    bool unfinished;
  };
  const Case cases[] = {
      {"สวัสดี", true},  // cuts into สวัส + ดี, and ดี begins longer frequent words
      {"การ", true},
      {"คอมพิว", true},  // the beginning of คอมพิวเตอร์
      {"ครับ", false},
      {"คอมพิวเตอร์", false},
      {"", false},
      {"hello", false},
      {"123 abc", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_unfinished_word(c.text), c.unfinished) << c.text;
}

TEST(IsUnfinishedWord, OnlyFrequentWordsAndShortRestsCount) {
  const auto unfinished = [](std::string_view list, std::string_view text) {
    const Dictionary dictionary = load_dictionary(list, "");
    TrustCache cache;
    const std::atomic<bool> slang{false};
    return is_unfinished_word(WordTrust(dictionary, cache, slang), FrequentWordPrefixes(dictionary),
                              text);
  };
  EXPECT_FALSE(unfinished("กขคง\t299\n", "กข"));
  EXPECT_TRUE(unfinished("กขคง\t300\n", "กข"));
  EXPECT_FALSE(unfinished("กขคง\t300\n", "กขคง"));  // not longer than the rest
  EXPECT_FALSE(unfinished("กขคง\t300\n", "ขค"));
  // After a trusted word the rest may begin a longer word.
  EXPECT_TRUE(unfinished("ปลา\t20000\nกขคง\t300\n", "ปลากข"));
  EXPECT_FALSE(unfinished("ปลา\t20000\nกขคง\t300\n", "ปลาขค"));
  // A listed word equal to the rest does not count, a longer one does.
  EXPECT_TRUE(unfinished("กข\t300\nกขค\t300\n", "กข"));
  EXPECT_TRUE(unfinished("กข\t300\nกขค\t300\n", "ก"));
  EXPECT_FALSE(unfinished("กข\t300\nกขค\t300\n", "กขค"));
  // A rest as long as the longest word is never looked up.
  EXPECT_FALSE(unfinished("กขคงจ\t300\nกขคง\t300\n", "กขคงจ"));
}

}  // namespace
}  // namespace quillora
