// Keyboard-aware edit distance between a typed Thai word and a dictionary
// word: cheap for the slips that are easy on a Thai Kedmanee keyboard (a
// missing or extra upper/lower mark, a neighbouring key, the other shift level
// of the same key, a confused tone mark or vowel of a pair, two swapped
// characters), dear for everything else. Its values are compared with fixed
// limits throughout the engine, so every cost is part of the contract.
#pragma once

#include <cstdint>
#include <optional>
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

}  // namespace quillora
