/*
 * Fixes the prompt texts and example pairs that are sent to the models, and the functions that
 * build the question for a choice. Sizes, line layout and a few full lines are compared with
 * literals, so an edit to a prompt usually needs a matching edit here. The variants of a prompt
 * are compared line by line through split_lines and differing_lines. The example turns are also
 * rebuilt with the question builders, which ties the examples to the form of the real questions.
 */
#include "ai/prompts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillora {
namespace {

// A text with n line feeds gives n + 1 lines, so an empty text is one empty line and a closing
// line feed adds an empty last line.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    // Without a further line feed end is npos, and end - start is at least as long as the rest;
    // substr stops at the end of the text.
    lines.emplace_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return lines;
    start = end + 1;
  }
}

// Indexes (from 0) of the lines in which two texts of equal line count differ.
std::vector<std::size_t> differing_lines(std::string_view a, std::string_view b) {
  const auto la = split_lines(a);
  const auto lb = split_lines(b);
  EXPECT_EQ(la.size(), lb.size());
  std::vector<std::size_t> diff;
  // The count check above is not fatal, so the loop stops at the shorter text and does not read
  // past its end.
  for (std::size_t i = 0; i < std::min(la.size(), lb.size()); ++i) {
    if (la[i] != lb[i]) diff.push_back(i);
  }
  return diff;
}

// The sizes are bytes, not letters: a Thai character takes three in UTF-8. A lost space or a
// changed line end shows up here even where no test looks at that line.
TEST(Prompts, SystemTextsHaveTheirExactSizes) {
  EXPECT_EQ(fix_prompt_set(false).system.size(), 3085u);
  EXPECT_EQ(fix_prompt_set(true).system.size(), 2933u);
  EXPECT_EQ(single_word_prompt_set().system.size(), 440u);
  EXPECT_EQ(ollama_choice_prompt_set(true).system.size(), 770u);
  EXPECT_EQ(ollama_choice_prompt_set(false).system.size(), 473u);
  EXPECT_EQ(gemini_choice_prompt_set(false).system.size(), 1417u);
  EXPECT_EQ(gemini_choice_prompt_set(true).system.size(), 1455u);
}

TEST(Prompts, TextsAreJoinedBySingleLineFeedsWithoutOuterWhiteSpace) {
  const std::string_view fix = fix_prompt_set(false).system;
  const auto lines = split_lines(fix);
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[6], "");
  EXPECT_EQ(lines[7], "กฎเหล็ก:");
  EXPECT_EQ(lines[3], "- แถว 2: ๆ ไ ำ พ ะ ั ี ร น ย บ ล ฃ (Shift: ๐ \" ฎ ฑ ธ ํ ๊ ณ ฯ ญ ฐ , ฅ)");
  EXPECT_EQ(split_lines(gemini_choice_prompt_set(false).system).size(), 6u);
  // A stray carriage return or outer space would be sent to the model as part of the prompt, so
  // the check covers both variants of each set that has two.
  for (const std::string_view text :
       {fix, fix_prompt_set(true).system, single_word_prompt_set().system, ollama_choice_prompt_set(true).system,
        ollama_choice_prompt_set(false).system, gemini_choice_prompt_set(false).system,
        gemini_choice_prompt_set(true).system}) {
    EXPECT_FALSE(text.starts_with(' ') || text.starts_with('\n'));
    EXPECT_FALSE(text.ends_with(' ') || text.ends_with('\n'));
    EXPECT_EQ(text.find('\r'), std::string_view::npos);
  }
}

TEST(Prompts, SlangVariantsDifferOnlyInTheirOwnLines) {
  // Counted from 0, so 12 is the thirteenth of the fourteen lines.
  EXPECT_THAT(differing_lines(fix_prompt_set(false).system, fix_prompt_set(true).system), ::testing::ElementsAre(12));
  EXPECT_TRUE(split_lines(fix_prompt_set(true).system)[12].starts_with("5. คงภาษาแชท"));
  EXPECT_THAT(differing_lines(gemini_choice_prompt_set(false).system, gemini_choice_prompt_set(true).system),
              ::testing::ElementsAre(2, 4));
  // Both fix variants share the same examples.
  EXPECT_EQ(fix_prompt_set(false).examples.data(), fix_prompt_set(true).examples.data());
}

TEST(Prompts, ExampleSetsHaveTheirPairsInOrder) {
  const auto fix = fix_prompt_set(false).examples;
  // The chat request sends all 13 pairs, so adding one also changes its message count by two.
  ASSERT_EQ(fix.size(), 13u);
  EXPECT_EQ(fix[0].user, "พิมใร input ทุกที");
  EXPECT_EQ(fix[0].answer, "พิมพ์ใน input ทุกที่");
  EXPECT_EQ(fix[2].answer, "ขอ OTA");
  // The last three are already correct and come back unchanged.
  for (std::size_t i = 10; i < 13; ++i) EXPECT_EQ(fix[i].user, fix[i].answer);
  const auto single = single_word_prompt_set().examples;
  ASSERT_EQ(single.size(), 4u);
  EXPECT_EQ(single[3].user, "reveiw");
  EXPECT_EQ(single[3].answer, "review");
  EXPECT_EQ(ollama_choice_prompt_set(true).examples.size(), 2u);
  EXPECT_EQ(ollama_choice_prompt_set(false).examples.size(), 2u);
  EXPECT_EQ(gemini_choice_prompt_set(false).examples.size(), 5u);
  EXPECT_EQ(gemini_choice_prompt_set(true).examples.data(), gemini_choice_prompt_set(false).examples.data());
  EXPECT_EQ(kKeyTestSample, "สวัสดีคยบ");
}

// The typed word goes first with a mark, or the "none" option goes last. The same number therefore
// means different things in the two modes, and whoever reads the answer must know the mode.
TEST(Prompts, OllamaChoiceOptionsAndUserText) {
  const std::vector<std::string> candidates = {"A", "B"};
  EXPECT_THAT(ollama_choice_options("w", candidates, true), ::testing::ElementsAre("w (คำเดิม)", "A", "B"));
  EXPECT_THAT(ollama_choice_options("w", candidates, false), ::testing::ElementsAre("A", "B", "(ไม่มีข้อไหนถูก)"));
  // White space at the end of the context is removed, so the bracketed word follows it directly.
  EXPECT_EQ(ollama_choice_user_text("ctx \n\t", "w", ollama_choice_options("w", candidates, false)),
            "ctx[w]\n1) A\n2) B\n3) (ไม่มีข้อไหนถูก)");
  // An empty context leaves the bracketed word alone at the start, and no line feed follows the
  // last option.
  EXPECT_EQ(ollama_choice_user_text("", "w", std::vector<std::string>{"A"}), "[w]\n1) A");
}

// The example turns of the choice sets are the templates filled in.
TEST(Prompts, ChoiceExamplesFollowTheTemplates) {
  // If the template changed and the examples did not, the model would be shown one form and asked
  // in another. Building the example again from its parts catches that.
  const std::vector<std::string> keep1 = {"เมื่อว่าน", "เมื่อวาล"};
  EXPECT_EQ(ollama_choice_prompt_set(true).examples[0].user,
            ollama_choice_user_text("นัดกัน", "เมื่อวาน", ollama_choice_options("เมื่อวาน", keep1, true)));
  const std::vector<std::string> none2 = {"กินข้าว", "กินขาว"};
  EXPECT_EQ(ollama_choice_prompt_set(false).examples[1].user,
            ollama_choice_user_text("วันนี้ไป", "กินข่าว", ollama_choice_options("กินข่าว", none2, false)));
  const std::vector<std::string> gemini5 = {"เยดู", "เบ้ดู", "เต้ดู"};
  EXPECT_EQ(gemini_choice_prompt_set(false).examples[4].user, gemini_choice_user_text("", "เย้ดู", gemini5));
  // The answer is the typed word itself, which is not among the three candidates: this example
  // teaches that keeping the word is allowed.
  EXPECT_EQ(gemini_choice_prompt_set(false).examples[4].answer, "เย้ดู");
}

TEST(Prompts, GeminiChoiceUserText) {
  // A context of just spaces disappears, and without candidates the second line is left out
  // altogether.
  EXPECT_EQ(gemini_choice_user_text("  ", "คำ", {}), "[คำ]");
  const std::vector<std::string> candidates = {"มาก", "มาด"};
  // The candidates are joined by commas without numbers, unlike the Ollama question, since the
  // example answers here are words.
  EXPECT_EQ(gemini_choice_user_text("ขอบคุณ ", "มาห", candidates), "ขอบคุณ[มาห]\nตัวเลือกใกล้เคียง: มาก, มาด");
}

}  // namespace
}  // namespace quillora
