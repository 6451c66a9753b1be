#include "memory/learning.h"

#include <gtest/gtest.h>

namespace quillora::testing {
namespace {

std::string repeat(std::string_view unit, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += unit;
  return text;
}

TEST(PlausibleFix, TheAnswersLengthMustStayNearTheInputs) {
  const struct {
    std::size_t input;
    std::size_t shortest;
    std::size_t longest;
  } bounds[] = {{1, 1, 6}, {2, 1, 7}, {3, 1, 8}, {10, 8, 15}, {11, 6, 19}, {20, 12, 32}};
  for (const auto& b : bounds) {
    const std::string input = repeat("q", b.input);
    EXPECT_FALSE(is_plausible_fix(input, repeat("w", b.shortest - 1))) << b.input;
    EXPECT_TRUE(is_plausible_fix(input, repeat("w", b.shortest))) << b.input;
    EXPECT_TRUE(is_plausible_fix(input, repeat("w", b.longest))) << b.input;
    EXPECT_FALSE(is_plausible_fix(input, repeat("w", b.longest + 1))) << b.input;
  }
  // Characters, not bytes; white space at the ends does not count.
  EXPECT_TRUE(is_plausible_fix("  ไปกินข้าวกัน\n", "ไปกินข้าวกันนะครับ "));
}

TEST(PlausibleFix, LabelsAndAddedLineBreaksAreRefused) {
  const struct {
    std::string_view input;
    std::string_view answer;
    bool plausible;
  } cases[] = {
      {"teh cat", "OUTPUT: the cat", false},
      {"teh cat", "oUtPuT:the cat", false},
      {"teh cat", "Corrected: the", false},
      {"ไปกิน", "คำตอบ: ไปกิน", false},
      {"ไปกิน", "ขออภัยค่ะ", false},
      {"ไปกิน", "หมายเหตุ", false},
      {"teh cat", "outputs cat", true},
      {"teh cat", "the\ncat", false},
      {"teh\ncat", "the\ncat", true},
      {"teh cat", "the cat\n", true},
      {"teh", " \n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_plausible_fix(c.input, c.answer), c.plausible) << c.answer;
}

TEST(PlausibleFix, ASwitchOfScriptPassesOnlyForAWrongLayoutInput) {
  const struct {
    std::string_view input;
    std::string_view answer;
    bool plausible;
  } cases[] = {
      {"สวัสดีครับ", "hello there", false},      // Thai came back in Latin letters
      {"สวัสดีครับ x", "hello there", true},    // one Latin letter beside the Thai
      {"hello world", "สวัสดีชาวโลก", false},   // English turned into Thai, no layout signal
      {"l;ylf", "สวัสดี", true},                // semicolon inside a word, and it converts to Thai
      {"8iyfh", "ครับ", true},                  // a Thai-typing digit beside letters
      {"biyfh", "ครับ", false},
      {"y;ylf", "สวัสดี", false},               // converts to text that starts with a mark
      {"ok", "โอเค", true},                     // two Latin letters decide nothing
  };
  for (const auto& c : cases) EXPECT_EQ(is_plausible_fix(c.input, c.answer), c.plausible) << c.input;
}

TEST(KnownTokens, DictionarySegmentableAndEnglishWordsAreKnown) {
  EXPECT_TRUE(is_known_token("ครับ"));
  EXPECT_TRUE(is_known_token("ไปกินข้าว"));
  EXPECT_TRUE(is_known_token("Hello"));
  EXPECT_FALSE(is_known_token("qzkx"));
  EXPECT_FALSE(is_known_token("ไปกินข้าาว"));
}

TEST(DiffWordPair, TakesTheChangedMiddleOnlyWhenItLooksLikeOneWord) {
  const std::string a = repeat("a", 10);
  const std::string b = repeat("b", 10);
  EXPECT_EQ(diff_word_pair(a + "zkq" + b, a + "xyzw" + b), LearnedPair("zkq", "xyzw"));
  const struct {
    std::string typed;
    std::string fixed;
  } refused[] = {
      {a + "z" + b, a + "xy" + b},                // one character
      {a + "zk" + b, a + "zkqxwvu" + b},          // lengths differ by 5
      {a + repeat("z", 17) + b, a + repeat("y", 17) + b},  // 17 characters
      {"helo wrld", "helloworld"},                // the middle holds a space
      {"กินx", "กัมx"},                           // the middle starts with a mark
      {"xครับx", "xโอเคx"},                       // the typed middle is a known word
      {"same", "same"},
  };
  for (const auto& r : refused) EXPECT_EQ(diff_word_pair(r.typed, r.fixed), std::nullopt) << r.typed;
}

TEST(LearnFromCorrection, CountsAPairAgainAndKeepsTheNewestFix) {
  TypoMemory memory(std::nullopt);
  learn_from_correction(memory, "ไปกิน qzkxw ด้วย", "ไปกิน qzkxwv ด้วย");
  EXPECT_EQ(memory.lock().typos(), (PersonalTypos{{"qzkxw", {"qzkxwv", 1}}}));
  learn_from_correction(memory, "qzkxw", "qzkxwy");
  EXPECT_EQ(memory.lock().typos(), (PersonalTypos{{"qzkxw", {"qzkxwy", 2}}}));
  learn_from_correction(memory, "qzkxw qzkxw", "qzkxwa qzkxwb");  // met twice in one text
  EXPECT_EQ(memory.lock().typos(), (PersonalTypos{{"qzkxw", {"qzkxwb", 4}}}));
}

TEST(LearnFromCorrection, LearnsOnlyUnknownWordsOfTwoTo16CharactersChangedALittle) {
  const std::string a = repeat("a", 10);
  const std::string b = repeat("b", 10);
  const struct {
    std::string typed;
    std::string fixed;
    std::vector<LearnedPair> learned;
  } cases[] = {
      {"qzkxw", "qzkxw", {}},
      {"ครับ", "คับ", {}},                                  // a dictionary word
      {"ไปกินข้าว", "ไปกินข้าวว", {}},                      // cuts into trusted words
      {"q zkxw", "qq zkxw", {}},                           // one character typed
      {"qz zkxw", "qzabcde zkxw", {}},                     // five more characters
      {"qz zkxw", "qzabcd zkxw", {{"qz", "qzabcd"}}},
      {a + "zkq" + b, a + "xyzw" + b, {{"zkq", "xyzw"}}},  // 17+ characters: the middle only
      {"helo wrld", "helloworld", {}},                     // joined words: the middle has a space
      {"qzkxw vvv", "qzkxwv", {}},                         // split: nothing of its middle is learnable
      {"qzkxw", "Output: qzkxwv", {}},                     // implausible answer
  };
  for (const auto& c : cases) EXPECT_EQ(learnable_pairs(c.typed, c.fixed), c.learned) << c.typed;

  TypoMemory memory(std::nullopt);
  learn_from_correction(memory, "ครับ", "คับ");
  EXPECT_TRUE(memory.lock().typos().empty());
}

}  // namespace
}  // namespace quillora::testing
