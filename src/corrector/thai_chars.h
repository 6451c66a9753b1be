// The character classes the engine's handling of Thai text rests on.
#pragma once

namespace quillora {

// "ๆ" repeats the word before it; it stands as a piece of its own.
inline constexpr char32_t kRepetitionMark = U'\u0E46';

// Thai letters, vowels, marks, digits and punctuation: what counts as Thai
// when texts are cut into Thai and other runs.
constexpr bool is_thai_char(char32_t c) { return c >= 0x0E01 && c <= 0x0E5B; }

}  // namespace quillora
