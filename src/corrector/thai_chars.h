// The character classes the engine's handling of Thai text rests on.
#pragma once

namespace quillora {

// "ๆ" repeats the word before it; it stands as a piece of its own.
inline constexpr char32_t kRepetitionMark = U'\u0E46';

// Thai letters, vowels, marks, digits and punctuation: what counts as Thai
// when texts are cut into Thai and other runs.
constexpr bool is_thai_char(char32_t c) { return c >= 0x0E01 && c <= 0x0E5B; }

// Anything of the Thai block, unassigned code points included.
constexpr bool is_thai_block(char32_t c) { return c >= 0x0E00 && c <= 0x0E7F; }
constexpr bool is_thai_consonant(char32_t c) { return c >= 0x0E01 && c <= 0x0E2E; }

constexpr bool is_thai_tone_mark(char32_t c) { return c >= 0x0E48 && c <= 0x0E4B; }

// Upper and lower vowels, tone marks and the other marks written above or
// below a consonant (ั, ิ to ฺ, ็ to ํ).
constexpr bool is_thai_upper_or_lower_mark(char32_t c) {
  return c == 0x0E31 || (c >= 0x0E34 && c <= 0x0E3A) || (c >= 0x0E47 && c <= 0x0E4D);
}

}  // namespace quillora
