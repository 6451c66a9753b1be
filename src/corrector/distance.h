// Keyboard-aware edit distance between a typed Thai word and a dictionary
// word: cheap for the slips that are easy on a Thai Kedmanee keyboard (a
// missing or extra upper/lower mark, a neighbouring key, the other shift level
// of the same key, a confused tone mark or vowel of a pair, two swapped
// characters), dear for everything else. Its values are compared with fixed
// limits throughout the engine, so every cost is part of the contract.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillora {

struct KeyPosition {
  std::int32_t row;     // 0 digits, 1 top letter row, 2 home row, 3 bottom row
  std::int32_t column;  // from the left of the row
  std::int32_t shift;   // 0 unshifted, 1 shifted
  bool operator==(const KeyPosition&) const = default;
};

// Where a character sits on the Kedmanee keyboard; none for characters that
// have no key of their own there.
std::optional<KeyPosition> thai_key_position(char32_t c);

// Weighted Damerau-Levenshtein distance in 32-bit floats; 0 for equal texts,
// symmetric in its arguments.
float thai_edit_distance(std::u32string_view a, std::u32string_view b);

// The same distance when it is at most `limit`, else none. Gives up as soon as
// the distance cannot stay within the limit, which makes scanning a dictionary
// against a limit cheap.
std::optional<float> thai_edit_distance_within(std::u32string_view a, std::u32string_view b,
                                               float limit);

// Distances from one typed text to many words, each wanted only when it is
// within one limit. A word first meets a cheap lower bound (what the
// characters that one text lacks of the other must cost at least) and gets the
// full table only when it may be within the limit.
class ThaiDistanceFrom {
 public:
  // The characters of the Thai block (U+0E00 to U+0E7F) a text holds; worth
  // keeping beside words that are measured again and again.
  struct CharSet {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    bool thai_block_only = true;
    static CharSet of(std::u32string_view text);
  };

  ThaiDistanceFrom(std::u32string_view typed, float limit);

  // thai_edit_distance_within(typed, word, limit); `word_chars` is
  // CharSet::of(word).
  std::optional<float> to(std::u32string_view word, const CharSet& word_chars) const;
  std::optional<float> to(std::u32string_view word) const { return to(word, CharSet::of(word)); }

 private:
  std::u32string typed_;
  float limit_;
  float bound_limit_;
  bool typed_in_thai_block_;
  // For each character of the Thai block: the least it costs in a word when
  // the typed text lacks it (0 when the typed text has it).
  std::array<float, 128> absent_cost_{};
};

}  // namespace quillora
