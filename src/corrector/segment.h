// Cutting Thai text, written without spaces between words, into trusted
// dictionary words. A piece of a cut is a trusted word of two or more
// characters, or the repetition mark "ๆ" on its own.
#pragma once

#include <string_view>
#include <vector>

#include "corrector/char_spans.h"
#include "corrector/trust.h"

namespace quillora {

// Texts of fewer than two characters count as segmentable.
bool can_segment(const WordTrust& trust, const CharSpans& text);
bool can_segment(const WordTrust& trust, std::string_view text);
bool can_segment(std::string_view text);

// For every position 0..n of the characters: can the part before it be cut
// (forward), and the part after it (backward)?
struct SegmentationReach {
  std::vector<bool> forward;
  std::vector<bool> backward;
};
SegmentationReach segmentation_reach(const WordTrust& trust, std::u32string_view chars);
SegmentationReach segmentation_reach(std::u32string_view chars);

// The dictionary words of count 300 or more, sorted by their characters, so
// that the words beginning with a text are found by a binary search.
class FrequentWordPrefixes {
 public:
  explicit FrequentWordPrefixes(const Dictionary& dictionary);
  // Whether one of the words is longer than `prefix` and begins with it.
  bool begins_longer_word(std::u32string_view prefix) const;

 private:
  std::vector<std::u32string_view> sorted_;
};

// Whether the user may still be typing the text: from some point up to which
// it cuts into trusted words, the rest begins a longer dictionary word of
// count 300 or more. False for a text without Thai characters.
bool is_unfinished_word(const WordTrust& trust, const FrequentWordPrefixes& prefixes,
                        std::string_view text);
// Over DICTIONARY; its frequent words are sorted once, on first use.
bool is_unfinished_word(std::string_view text);

}  // namespace quillora
