/*
 * Turns an AI fix into remembered typos. learn_from_correction gets word pairs from
 * learnable_pairs and hands them to remember_pairs, which merges them into the memory under its
 * lock and requests a save. learnable_pairs drops implausible answers, then pairs words by
 * position when both texts have equally many, and otherwise looks for one changed stretch with
 * diff_word_pair. Lengths are measured in code points, while the pairs are stored as UTF-8.
 */
#include "memory/learning.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "corrector/char_class.h"
#include "corrector/dictionary.h"
#include "corrector/english.h"
#include "corrector/layout.h"
#include "corrector/segment.h"
#include "memory/count.h"

namespace quillora {
namespace {

// In code points, so a Thai character counts as one and not as its three UTF-8 bytes.
constexpr std::size_t kMinLearnedLength = 2;
constexpr std::size_t kMaxLearnedLength = 16;
constexpr std::size_t kMaxLearnedLengthChange = 4;

// Openings of answers that label or comment instead of fixing.
constexpr std::array<std::string_view, 10> kLabelOpenings = {
    "input:",  "output:", "corrected:", "fixed:",     "คำตอบ:",
    "ขออภัย", "หมายเหตุ", "แก้ไขเป็น",   "ไม่พบคำผิด", "ข้อความที่แก้แล้ว",
};

// Vowel signs above and below a consonant and the tone and cancellation
// marks: a part that starts with one was cut off from its consonant.
bool is_thai_mark(char32_t c) {
  return c == 0x0E31 || (c >= 0x0E34 && c <= 0x0E39) || (c >= 0x0E48 && c <= 0x0E4C);
}

// The larger comes first because an unsigned difference would wrap below zero.
std::size_t length_difference(std::size_t a, std::size_t b) { return a > b ? a - b : b - a; }

bool is_learnable_length(std::size_t length) {
  return length >= kMinLearnedLength && length <= kMaxLearnedLength;
}

// Short inputs get a fixed slack, longer ones a proportional one: 10 characters allow 8 to 15, 20
// allow 12 to 32. Even an empty input needs an answer of at least one character.
bool within_length_bounds(std::size_t n, std::size_t m) {
  if (n <= 10) return m >= (n > 2 ? n - 2 : 1) && m <= n + 5;
  return m >= 60 * n / 100 && m <= 140 * n / 100 + 4;
}

// Keys that type Thai on the Kedmanee layout but are rare in English: the
// input was likely typed on the US layout while Thai was meant.
bool passes_wrong_layout_test(std::string_view input, std::u32string_view chars) {
  const auto has_signal = [](std::u32string_view word) {
    const bool has_letter = std::ranges::any_of(word, is_ascii_letter);
    for (std::size_t i = 0; i < word.size(); ++i) {
      const char32_t c = word[i];
      if (word.size() > 1 && std::u32string_view(U"'/;[\\]").contains(c)) return true;
      // Only inside a word: "well, yes." gives no signal, since both marks end their words.
      if ((c == U',' || c == U'.') && i != 0 && i + 1 != word.size()) return true;
      // A digit needs a letter beside it in the word: "v4" is a signal, "2024" is not.
      if (has_letter && std::u32string_view(U"0456789").contains(c)) return true;
    }
    return false;
  };
  // Both must hold: "l;ylfu" has the semicolon and maps to สวัสดี, so a Thai answer to it is
  // accepted.
  return std::ranges::any_of(white_space_tokens(chars), has_signal) && is_plausible_thai(map_en_to_th(input));
}

// Weighs Thai characters against ASCII letters; spaces, ASCII digits and punctuation count for
// neither side.
bool script_is_plausible(std::string_view input, std::u32string_view input_chars, std::u32string_view answer_chars) {
  const auto thai = [](std::u32string_view chars) { return std::ranges::count_if(chars, is_thai_block); };
  const auto latin = [](std::u32string_view chars) { return std::ranges::count_if(chars, is_ascii_letter); };
  const auto it = thai(input_chars), il = latin(input_chars);
  const auto at = thai(answer_chars), al = latin(answer_chars);
  // A Thai input came back mostly in Latin letters.
  if (al >= 3 && it >= 3 && il == 0 && al > at) return false;
  // Past this line the input has no Thai and at least three Latin letters.
  if (it > 0 || il <= 2) return true;
  // A Latin input that came back mostly Thai must have been typed on the wrong layout.
  if (at >= 3 && at > al) return passes_wrong_layout_test(input, input_chars);
  return true;
}

}  // namespace

bool is_plausible_fix(std::string_view input_text, std::string_view answer_text) {
  // Trimming comes first, so a line break that merely ends the answer does not reject a one-line
  // fix.
  const std::string_view input = trim(input_text);
  const std::string_view answer = trim(answer_text);
  if (answer.empty()) return false;
  if (!input.contains('\n') && answer.contains('\n')) return false;

  // Lets "Output:" match the lower-case openings.
  const std::string lower_answer = ascii_lower(answer);
  for (const std::string_view opening : kLabelOpenings) {
    if (answer.starts_with(opening) || std::string_view(lower_answer).starts_with(opening)) return false;
  }

  const std::u32string input_chars = to_code_points(input);
  const std::u32string answer_chars = to_code_points(answer);
  if (!within_length_bounds(input_chars.size(), answer_chars.size())) return false;
  return script_is_plausible(input, input_chars, answer_chars);
}

bool is_known_token(std::string_view word) {
  return dict_contains(word) || can_segment(word) || is_english_word(word);
}

std::optional<LearnedPair> diff_word_pair(std::string_view typed, std::string_view fixed) {
  const std::u32string a = to_code_points(typed);
  const std::u32string b = to_code_points(fixed);
  const std::size_t prefix = static_cast<std::size_t>(std::ranges::mismatch(a, b).in1 - a.begin());
  // Keeps the suffix from overlapping the prefix: for "aa" and "aaa" the prefix is 2, so no suffix
  // is left to match.
  const std::size_t max_suffix = std::min(a.size(), b.size()) - prefix;
  std::size_t suffix = 0;
  while (suffix < max_suffix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) ++suffix;

  // The parts are what remains between the common ends: "recieve" and "receive" share "rec" and
  // "ve", leaving "ie" and "ei".
  const std::u32string_view typed_part = std::u32string_view(a).substr(prefix, a.size() - suffix - prefix);
  const std::u32string_view fixed_part = std::u32string_view(b).substr(prefix, b.size() - suffix - prefix);
  // A pure insertion leaves the typed part empty: "abc" to "abxc" teaches nothing.
  if (typed_part.empty() || fixed_part.empty() || typed_part == fixed_part) return std::nullopt;
  if (!is_learnable_length(typed_part.size()) || !is_learnable_length(fixed_part.size())) return std::nullopt;
  if (std::ranges::any_of(typed_part, is_white_space) || std::ranges::any_of(fixed_part, is_white_space)) {
    return std::nullopt;
  }
  if (length_difference(typed_part.size(), fixed_part.size()) > kMaxLearnedLengthChange) return std::nullopt;
  if (is_thai_mark(typed_part.front()) || is_thai_mark(fixed_part.front())) return std::nullopt;
  std::string typed_word = to_utf8(typed_part);
  // A remembered word is replaced wherever it is typed, so learning a known one would alter
  // correct text.
  if (is_known_token(typed_word)) return std::nullopt;
  return LearnedPair{std::move(typed_word), to_utf8(fixed_part)};
}

std::vector<LearnedPair> learnable_pairs(std::string_view typed_text, std::string_view fixed_text) {
  if (typed_text == fixed_text || !is_plausible_fix(typed_text, fixed_text)) return {};
  const std::string_view typed = trim(typed_text);
  const std::string_view fixed = trim(fixed_text);
  // Texts that differ only in the white space around them become equal here.
  if (typed.empty() || fixed.empty() || typed == fixed) return {};

  const std::u32string typed_chars = to_code_points(typed);
  const std::u32string fixed_chars = to_code_points(fixed);
  const auto typed_words = white_space_tokens(typed_chars);
  const auto fixed_words = white_space_tokens(fixed_chars);

  std::vector<LearnedPair> pairs;
  if (typed_words.size() != fixed_words.size()) {
    // The model split or joined words: only one changed middle can be learned.
    if (auto pair = diff_word_pair(typed, fixed)) pairs.push_back(std::move(*pair));
    return pairs;
  }
  for (std::size_t i = 0; i < typed_words.size(); ++i) {
    const std::u32string_view t = typed_words[i];
    const std::u32string_view f = fixed_words[i];
    if (t == f) continue;
    // Words of learnable length are remembered whole, not just their changed middle. A
    // one-character word teaches nothing unless its counterpart is longer than 16, and then
    // diff_word_pair decides.
    if (is_learnable_length(t.size()) && is_learnable_length(f.size())) {
      std::string typed_word = to_utf8(t);
      if (length_difference(t.size(), f.size()) <= kMaxLearnedLengthChange && !is_known_token(typed_word)) {
        pairs.emplace_back(std::move(typed_word), to_utf8(f));
      }
    } else if (t.size() > kMaxLearnedLength || f.size() > kMaxLearnedLength) {
      // Thai is written without spaces between words, so a long token may be a whole phrase; only
      // its changed middle can pass as a word.
      if (auto pair = diff_word_pair(to_utf8(t), to_utf8(f))) pairs.push_back(std::move(*pair));
    }
  }
  return pairs;
}

namespace {

void remember_pairs(TypoMemory& memory, std::vector<LearnedPair> pairs) {
  // The file is written when this object is destroyed, after the memory's mutex is released, so
  // other users of the memory do not wait for the disk.
  auto locked = memory.lock();
  auto& typos = locked.typos();
  for (auto& [typed, fixed] : pairs) {
    // The fix is copied, not moved, because the branch below still needs it when the word is
    // already there.
    const auto [entry, inserted] = typos.try_emplace(std::move(typed), PersonalTypoEntry{fixed, 1});
    if (!inserted) {
      entry->second.fixed = std::move(fixed);
      // A typo found twice in one text counts twice, and the later fix stands.
      entry->second.count = saturating_increment(entry->second.count);
    }
  }
  // Learned words are a text's words: a memory too large to save keeps them
  // in memory only, and nothing is written that the next start would refuse.
  (void)locked.save_personal_typos();
}

}  // namespace

void learn_from_correction(TypoMemory& memory, std::string_view typed_text, std::string_view fixed_text) {
  auto pairs = learnable_pairs(typed_text, fixed_text);
  if (!pairs.empty()) remember_pairs(memory, std::move(pairs));
}

void learn_from_correction(std::string_view typed_text, std::string_view fixed_text) {
  auto pairs = learnable_pairs(typed_text, fixed_text);
  // The check comes before TYPO_MEMORY(), whose first call reads the saved file.
  if (!pairs.empty()) remember_pairs(TYPO_MEMORY(), std::move(pairs));
}

}  // namespace quillora
