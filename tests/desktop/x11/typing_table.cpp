/*
 * Scores how well typed text survives automatic layout and typo fixes. Each table row holds keys
 * with the layout they are pressed in; type_row plays them in order through a Typist, waits for
 * the settled text, then measures it against what the keys type in either layout and against the
 * expected fix. Words are compared in pairs when they line up, otherwise the whole text is
 * compared at once.
 */
#include "desktop/x11/typing_table.h"

#include <algorithm>
#include <limits>
#include <ranges>

#include "base/text.h"
#include "corrector/layout.h"

namespace quillora::testing {
namespace {

using std::chrono::milliseconds;

// Levenshtein distance over code points, so a Thai mark counts as one character. A single row is
// kept: after pass i, row[j] is the cost of turning the first i characters of a into the first j
// of b. "abc" against "axc" gives 1, for one change.
std::size_t edit_distance(const std::u32string& a, const std::u32string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // The cell up and to the left, saved before row[0] is overwritten; the inner loop hands it on
    // through above for the same reason.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The words of a text cut at its spaces.
std::vector<std::u32string> words_of(std::string_view text) {
  std::vector<std::u32string> words;
  for (const auto word : std::views::split(text, ' ')) {
    // A text that ends in a space gives an empty last piece; dropping it keeps "hello " at one
    // word.
    if (!word.empty()) words.push_back(to_code_points(std::string_view(word.begin(), word.end())));
  }
  return words;
}

}  // namespace

TypedKeys thai(const std::string& text) { return TypedKeys{1, map_th_to_en(text)}; }

// Every row ends with a Space, so the next one starts a word of its own.
const std::vector<TypingRow>& typing_table() {
  static const std::vector<TypingRow> table = {
      {"thai typo typed on", {thai("สวัสดีคยบ และอีกมากมาย ")}, "สวัสดีครับ และอีกมากมาย "},
      {"thai typo in a run typed on", {thai("ผมชอบภาษาไทยมากคยบ และอีกหลายคำ ")}, "ผมชอบภาษาไทยมากครับ และอีกหลายคำ "},
      {"thai on the us layout", {{0, "l;ylfu "}}, "สวัสดี "},
      {"english on the thai layout, a mark first", {{1, "hello "}}, "hello "},
      {"english on the thai layout after a word", {{1, "just "}}, "just "},
      {"thai on the us layout, thai words at once", {{0, "l;ylfu "}, {kGroupAfterFix, map_th_to_en("ครับ ไปเที่ยวกัน ")}},
       "สวัสดี ครับ ไปเที่ยวกัน "},
      {"thai on the us layout, an english word at once", {{0, "l;ylfu "}, {kGroupAfterFix, map_th_to_en("ครับ ")}, {kGroupAfterFix, "hello "}},
       "สวัสดี ครับ hello "},
      {"english on the thai layout, english words at once", {{1, "hello "}, {kGroupAfterFix, "world and more "}},
       "hello world and more "},
      {"english on the thai layout, a thai word at once", {{1, "hello "}, {kGroupAfterFix, "world "}, {kGroupAfterFix, "l;ylfu "}},
       "hello world สวัสดี "},
      {"correct thai", {thai("วันนี้อากาศดีมาก ไปเที่ยวกัน ")}, ""},
      {"correct english", {{0, "hello world and more words here "}}, ""},
  };
  return table;
}

// A kGroupAfterFix entry keeps the group before it, as if no fix had switched the layout: {1,
// "hello "} followed by "world " is mapped to Thai throughout.
std::string typed_text(const TypingRow& row) {
  std::string text;
  int group = 0;
  for (const TypedKeys& keys : row.keys) {
    if (keys.group != kGroupAfterFix) group = keys.group;
    text += group == 1 ? map_en_to_th(keys.us_keys) : keys.us_keys;
  }
  return text;
}

RowOutcome type_row(Typist& typist, const TypingRow& row, milliseconds gap) {
  typist.start();
  for (const TypedKeys& keys : row.keys) {
    if (keys.group != kGroupAfterFix) typist.use_layout(keys.group);
    typist.type_keys(keys.us_keys, gap);
  }
  const std::string text = typist.settled_text();
  RowOutcome outcome{.text = text,
                     .typed_chars = to_code_points(typed_text(row)).size(),
                     .damaged = 0,
                     .mixed_words = 0,
                     .wrong_words = 0,
                     .fix_landed = !row.fixed.empty() && text == row.fixed};
  const std::vector<std::u32string> got = words_of(text);
  for (const std::u32string& word : got) {
    if (mixes_thai_and_latin(to_utf8(word))) ++outcome.mixed_words;
  }
  std::string keys;
  for (const TypedKeys& typed : row.keys) keys += typed.us_keys;
  const std::vector<std::u32string> key_words = words_of(keys);
  const std::vector<std::u32string> fixed_words = words_of(row.fixed);
  // Pairing by index needs equal word counts, and a lost last space would not show in them:
  // "hello" and "hello " both give one word. In these cases the whole text is scored, and
  // wrong_words stays 0 because no word can be matched to its keys.
  if (got.size() != key_words.size() || (!row.fixed.empty() && fixed_words.size() != key_words.size()) ||
      !text.ends_with(' ')) {
    const std::u32string all = to_code_points(text);
    outcome.damaged = edit_distance(all, to_code_points(typed_text(row)));
    if (!row.fixed.empty()) outcome.damaged = std::min(outcome.damaged, edit_distance(all, to_code_points(row.fixed)));
    return outcome;
  }
  for (std::size_t i = 0; i < got.size(); ++i) {
    // A word left unfixed is not damage: for the keys "l;ylfu", both that text and "สวัสดี" score
    // 0. Whether the fix arrived is told by fix_landed alone.
    std::vector<std::u32string> forms = {key_words[i], to_code_points(map_en_to_th(to_utf8(key_words[i])))};
    if (!row.fixed.empty()) forms.push_back(fixed_words[i]);
    std::size_t nearest = std::numeric_limits<std::size_t>::max();
    for (const std::u32string& form : forms) nearest = std::min(nearest, edit_distance(got[i], form));
    outcome.damaged += nearest;
    if (nearest > 0 && !mixes_thai_and_latin(to_utf8(got[i]))) ++outcome.wrong_words;
  }
  return outcome;
}

}  // namespace quillora::testing
