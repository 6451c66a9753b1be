/*
 * Runs one table of model answers through sanitize_ai_output and compares each result with the
 * exact text expected. The rows cover trimming, think blocks, code fences and surrounding quotes.
 * The row with a think block in front of a fence needs the block removed first, since only then
 * does the fence open the text.
 */
#include "ai/sanitize.h"

#include <gtest/gtest.h>

namespace quillora {
namespace {

// The input matters only to the quote rows: a kind of quote that already wraps the trimmed input
// stays on the answer. The other rows pass "x".
struct SanitizeCase {
  const char* name;
  std::string answer;
  std::string input;
  std::string expected;
};

TEST(SanitizeAiOutput, Table) {
  // Double quotes are tried before apostrophes, each kind once. So "'hello'" loses both layers,
  // while '"hello"' loses only its apostrophes and keeps the double quotes inside.
  const SanitizeCase cases[] = {
      {"trims", "  \n สวัสดี \t", "x", "สวัสดี"},
      {"closed think block", "<think>hmm</think>\n\nสวัสดีครับ", "x", "สวัสดีครับ"},
      {"several think blocks", "<think>a</think>one <think>b</think>two", "x", "one two"},
      {"unclosed think takes the rest", "<think>still thinking", "x", ""},
      {"unclosed after text", "answer <think>more", "x", "answer"},
      {"close before open is text", "</think>a<think>b</think>", "x", "</think>a"},
      {"fence with language line", "```text\nสวัสดี\n```", "x", "สวัสดี"},
      {"fence with tag of digits and marks", "```c-plus_2\nint\n```", "x", "int"},
      {"fence with empty first line", "```\nabc\n```", "x", "abc"},
      {"fence with Thai first line keeps it", "```สวัสดี\nครับ```", "x", "สวัสดี\nครับ"},
      {"fence with spaced tag line", "```  js \ncode```", "x", "code"},
      {"fence with a space inside the tag keeps it", "```a b\ncode```", "x", "a b\ncode"},
      {"fence without line feed keeps inner", "```word```", "x", "word"},
      {"bare fence", "``````", "x", ""},
      {"too short for a fence", "`````", "x", "`````"},
      {"think then fence", "<think>x</think>```\nok\n```", "x", "ok"},
      {"double quotes stripped", "\" สวัสดี \"", "สวัสดี", "สวัสดี"},
      {"apostrophes stripped", "'hello'", "hello", "hello"},
      {"both kinds, double outside", "\"'hello'\"", "hello", "hello"},
      {"apostrophes outside are kept inside double", "'\"hello\"'", "hello", "\"hello\""},
      {"quoted input keeps the model's quotes", "\"hello\"", " \"hi\" ", "\"hello\""},
      {"input quoted with apostrophes keeps only those", "\"'hello'\"", "'hi'", "'hello'"},
      {"lone double quote kept", "\"", "x", "\""},
      {"lone quote input counts as quoted", "\"hi\"", "\"", "\"hi\""},
      {"two quotes become empty", "\"\"", "x", ""},
      {"half-open quote kept", "\"hello", "x", "\"hello"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitize_ai_output(c.answer, c.input), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace quillora
