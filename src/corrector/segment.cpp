/*
 * Decides whether text can be cut into trusted words, by marking the character positions that a
 * chain of such words can reach. One position is settled at a time, so overlapping choices of
 * words are not explored again and again. The same marks serve three questions: whether a whole
 * text cuts, where a cut may pass from either end, and whether the tail after a cut begins a
 * longer frequent word.
 */
#include "corrector/segment.h"

#include <algorithm>

#include "base/text.h"
#include "corrector/thai_chars.h"

namespace quillora {
namespace {

// Only words at least this frequent make a text look unfinished.
constexpr std::uint32_t kUnfinishedMinCount = 300;

bool is_trusted_span(const WordTrust& trust, std::u32string_view chars, std::size_t from,
                     std::size_t to) {
  return trust.is_trusted_word(to_utf8(chars.substr(from, to - from)));
}

// reach[j] tells whether the first j characters can be cut. Pieces only lead forward, so reach[i]
// is final by the time i is visited. A piece of one character counts only when it is the
// repetition mark.
std::vector<bool> forward_reach(const WordTrust& trust, std::u32string_view chars) {
  const std::size_t n = chars.size();
  const std::size_t max_len = trust.dictionary().max_len();
  std::vector<bool> reach(n + 1, false);
  reach[0] = true;
  for (std::size_t i = 0; i < n; ++i) {
    if (!reach[i]) continue;
    for (std::size_t j = i + 1; j <= std::min(n, i + max_len); ++j) {
      if (reach[j]) continue;
      if (j == i + 1) {
        reach[j] = chars[i] == kRepetitionMark;
      } else {
        reach[j] = is_trusted_span(trust, chars, i, j);
      }
    }
  }
  return reach;
}

// reach[p] tells whether the characters from p to the end can be cut. It is filled from the end
// because each position depends on later ones. Where the forward and backward marks are both true,
// a cut of the whole text passes.
std::vector<bool> backward_reach(const WordTrust& trust, std::u32string_view chars) {
  const std::size_t n = chars.size();
  const std::size_t max_len = trust.dictionary().max_len();
  std::vector<bool> reach(n + 1, false);
  reach[n] = true;
  for (std::size_t p = n; p-- > 0;) {
    for (std::size_t g = p + 1; g <= std::min(n, p + max_len); ++g) {
      if (!reach[g]) continue;
      const bool cut = g == p + 1 ? chars[p] == kRepetitionMark : is_trusted_span(trust, chars, p, g);
      if (cut) {
        reach[p] = true;
        break;
      }
    }
  }
  return reach;
}

}  // namespace

// Empty text and a single character pass without a lookup. With five characters and trusted words
// over 0 to 2 and 2 to 5, reach[2] and then reach[5] become true and the text cuts.
bool can_segment(const WordTrust& trust, const CharSpans& text) {
  const std::u32string_view chars = text.chars();
  const std::size_t n = chars.size();
  if (n < 2) return true;
  const std::size_t max_len = trust.dictionary().max_len();
  std::vector<bool> reach(n + 1, false);
  reach[0] = true;
  for (std::size_t i = 0; i < n; ++i) {
    if (!reach[i]) continue;
    // "ๆ" repeats the word before it; no longer piece starts with it.
    if (chars[i] == kRepetitionMark) {
      reach[i + 1] = true;
      continue;
    }
    for (std::size_t j = i + 2; j <= std::min(n, i + max_len); ++j) {
      if (!reach[j] && trust.is_trusted_word(text.text(i, j))) reach[j] = true;
    }
  }
  return reach[n];
}

bool can_segment(const WordTrust& trust, std::string_view text) {
  return can_segment(trust, CharSpans(text));
}

bool can_segment(std::string_view text) { return can_segment(word_trust(), text); }

SegmentationReach segmentation_reach(const WordTrust& trust, std::u32string_view chars) {
  return SegmentationReach{forward_reach(trust, chars), backward_reach(trust, chars)};
}

SegmentationReach segmentation_reach(std::u32string_view chars) {
  return segmentation_reach(word_trust(), chars);
}

FrequentWordPrefixes::FrequentWordPrefixes(const Dictionary& dictionary) {
  for (const DictEntry& entry : dictionary.entries()) {
    if (entry.count >= kUnfinishedMinCount) sorted_.push_back(entry.chars);
  }
  std::ranges::sort(sorted_);
}

bool FrequentWordPrefixes::begins_longer_word(std::u32string_view prefix) const {
  // Words beginning with the prefix follow it in sorted order; the prefix
  // itself, when listed, comes first.
  auto it = std::ranges::lower_bound(sorted_, prefix);
  while (it != sorted_.end() && *it == prefix) ++it;
  // Words sharing a prefix are neighbours in sorted order, so looking at one word is enough.
  return it != sorted_.end() && it->starts_with(prefix);
}

bool is_unfinished_word(const WordTrust& trust, const FrequentWordPrefixes& prefixes,
                        std::string_view text) {
  const std::u32string chars = to_code_points(text);
  if (std::ranges::none_of(chars, is_thai_char)) return false;
  const std::vector<bool> reach = forward_reach(trust, chars);
  const std::size_t max_len = trust.dictionary().max_len();
  // Stops before the end, so the rest is never empty; an empty prefix would match any listed word.
  // If five characters can be cut at 0 and 3, the rests of five and two characters are tried.
  for (std::size_t j = 0; j < chars.size(); ++j) {
    if (!reach[j]) continue;
    const std::u32string_view rest = std::u32string_view(chars).substr(j);
    // A rest as long as the longest word cannot begin a longer one.
    if (rest.size() < max_len && prefixes.begins_longer_word(rest)) return true;
  }
  return false;
}

bool is_unfinished_word(std::string_view text) {
  // Built from the dictionary on the first call and reused afterwards, which saves sorting the
  // words each time.
  static const FrequentWordPrefixes prefixes(DICTIONARY());
  return is_unfinished_word(word_trust(), prefixes, text);
}

}  // namespace quillora
