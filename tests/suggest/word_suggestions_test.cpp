/*
 * Checks how typed text turns into word completions, first against small hand-made lists and then
 * against the embedded ones. The fixture builds a completer over a Thai dictionary and an English
 * word set, and hands it a callback that reads the user's counts from a map the tests change
 * between calls. The expected lists pin down the length and frequency thresholds, the ranking, the
 * part of the text that gets completed and the inputs that yield nothing.
 */
#include "suggest/word_suggestions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "base/files.h"
#include "memory/word_counts.h"
#include "support/temp_home.h"

namespace quillora::testing {
namespace {

// A prefix that is itself a word (count 1000), and completions around the
// thresholds: one character longer needs 2000, any other 400 (40 %).
constexpr std::string_view kThaiWords =
    "กา\t1000\n"
    "การ\t3000\n"
    "กาง\t2000\n"
    "กาย\t1999\n"
    "กางเกง\t400\n"
    "กาแฟ\t399\n"
    "กาลา\t100\n"
    "ไป\t5000\n"
    "ประชาสัมพันธ์\t800\n"
    "ประชาสัมพันธ์กาา\t900\n";
constexpr std::string_view kEnglishWords = "he\nhell\nhello\nhelmet\nhelp\nhelpful\nylfuxx\n";

class Completions : public ::testing::Test {
 protected:
  std::vector<WordSuggestion> suggest(std::string_view text, std::size_t limit = 10) const {
    return completer.suggest(text, counts_fn(), limit);
  }
  std::vector<std::string> labels(std::string_view text, std::size_t limit = 10) const {
    std::vector<std::string> result;
    for (const auto& s : suggest(text, limit)) result.push_back(s.label);
    return result;
  }
  // The callback looks each word up when it is called, so a test can reassign typed and the next
  // suggest call sees the new counts. A word missing from the map counts as 0.
  WordCountFn counts_fn() const {
    return [this](std::string_view word) -> std::uint32_t {
      const auto found = typed.find(std::string(word));
      return found == typed.end() ? 0 : found->second;
    };
  }

  // Members are initialised in declaration order: each list has to follow what it is built from,
  // and completer has to follow all of them.
  Dictionary dictionary = load_dictionary(kThaiWords, "");
  std::vector<ThaiPrefixEntry> thai = build_thai_prefix_list(dictionary);
  WordSet english_set = load_word_set(kEnglishWords);
  std::vector<std::string_view> english = build_english_prefix_list(english_set);
  WordCompleter completer{dictionary, thai, english};
  std::map<std::string, std::uint32_t> typed;  // the user's word counts
};

TEST_F(Completions, APrefixThatIsAWordNeedsFrequentOrTypedCompletions) {
  // Both limits are inclusive: กาง at 2000 and กางเกง at 400 get in, while กาย at 1999 and กาแฟ at
  // 399 miss by one.
  EXPECT_EQ(labels("กา"), (std::vector<std::string>{"การ", "กาง", "กางเกง"}));
  // One use adds 1000, so กาลา reaches 1100 and passes กางเกง at 400. กาย would reach 10999 and
  // still stays out.
  typed = {{"กาลา", 1}, {"กาย", 9}};  // typing never rescues a one-character-longer word
  EXPECT_EQ(labels("กา"), (std::vector<std::string>{"การ", "กาง", "กาลา", "กางเกง"}));
  EXPECT_EQ(suggest("กา", 1), (std::vector<WordSuggestion>{{"การ", "กา", "ร"}}));
}

TEST_F(Completions, TheUsersCountsRankFirstAThousandAUse) {
  typed = {{"กางเกง", 2}, {"กาลา", 1}};
  // กางเกง 2400, การ 3000, กาลา 1100 against กาง 2000.
  EXPECT_EQ(labels("กา", 3), (std::vector<std::string>{"การ", "กางเกง", "กาง"}));
  typed = {{"กาง", 1}};  // 3000 each: equal scores keep the frequency order
  EXPECT_EQ(labels("กา", 2), (std::vector<std::string>{"การ", "กาง"}));
}

// The list holds ประชาสัมพันธ์กาา as a lure: it would complete the two joined segments, so getting
// การ instead shows that the pair was passed over for its length.
TEST_F(Completions, TheThaiTailIsItsLastOneOrTwoDictionarySegments) {
  // No listed word begins with ไปกา, so the last segment alone becomes the typed part.
  EXPECT_EQ(suggest("ไปกา", 1), (std::vector<WordSuggestion>{{"การ", "กา", "ร"}}));
  EXPECT_EQ(suggest("ฮฮกา", 1), (std::vector<WordSuggestion>{{"การ", "กา", "ร"}}));  // unknown run first
  EXPECT_EQ(suggest("abcไปกา", 1), (std::vector<WordSuggestion>{{"การ", "กา", "ร"}}));
  // The last two segments together are 15 characters: the last one alone.
  EXPECT_EQ(labels("ประชาสัมพันธ์กา", 1), (std::vector<std::string>{"การ"}));
  // A prefix that is no word: any longer completion counts.
  EXPECT_EQ(suggest("กางเ"), (std::vector<WordSuggestion>{{"กางเกง", "กางเ", "กง"}}));
  // One character yields nothing although many listed words start with it. กาแฟ yields nothing
  // because no listed word is longer.
  EXPECT_TRUE(suggest("ก").empty());
  EXPECT_TRUE(suggest("กาแฟ").empty());
}

TEST_F(Completions, LatinTailsCompleteWithWordsTwoLettersLongerKeepingTheTypedCase) {
  EXPECT_EQ(suggest("Hel"), (std::vector<WordSuggestion>{{"Hello", "Hel", "lo"}, {"Helmet", "Hel", "met"},
                                                         {"Helpful", "Hel", "pful"}}));
  typed = {{"helpful", 1}};
  EXPECT_EQ(labels("ไปhel", 2), (std::vector<std::string>{"helpful", "hello"}));
  // White space after the word is skipped before the tail is taken, whereas a digit or full stop
  // there, as below, leaves nothing to complete.
  EXPECT_EQ(labels("good hel\n "), (std::vector<std::string>{"helpful", "hello", "helmet"}));
  EXPECT_TRUE(suggest("h").empty());
  EXPECT_TRUE(suggest("hel1").empty());
  EXPECT_TRUE(suggest("hel.").empty());
  EXPECT_TRUE(suggest(" \t\n").empty());
  EXPECT_TRUE(suggest("").empty());
}

TEST_F(Completions, NothingForAWordTypedInTheWrongLayout) {
  // Shows that this tail completes on its own, so the empty result below comes from the keys in
  // front of it.
  EXPECT_EQ(labels("ylfu"), (std::vector<std::string>{"ylfuxx"}));
  EXPECT_TRUE(suggest("l;ylfu").empty());  // the keys of สวัสดี on the US layout
}

TEST(ProcessCompletions, CompleteFromTheEmbeddedLists) {
  const WordCountFn never = [](std::string_view) -> std::uint32_t { return 0; };
  const auto hel = word_suggestions("Hel", never, 100);
  EXPECT_NE(std::ranges::find(hel, WordSuggestion{"Hello", "Hel", "lo"}), hel.end());
  // The projection compares labels alone, so Help, one letter longer than the input, must be
  // absent whatever its other fields hold.
  EXPECT_EQ(std::ranges::find(hel, std::string("Help"), &WordSuggestion::label), hel.end());
  const auto thai = word_suggestions("กา", never, 3);
  ASSERT_EQ(thai.size(), 3u);
  for (const auto& s : thai) EXPECT_EQ(s.typed, "กา");
  EXPECT_EQ(first_suggestion("กา", never), thai.front());
}

TEST(ProcessCompletions, ThePrewarmLoadsTheWordCounts) {
  TempHome home;
  ASSERT_TRUE(create_private_folder(home.data_folder()));
  ASSERT_TRUE(write_file_atomically(home.data_folder() / "word_counts.json", R"({"ครับ":7})"));
  // The file is already in place, yet the lookup answers 0: reading a count does not load the
  // file, the prewarm does.
  EXPECT_EQ(word_count_of("ครับ"), 0u);
  prewarm_suggestions();
  EXPECT_EQ(word_count_of("ครับ"), 7u);
}

}  // namespace
}  // namespace quillora::testing
