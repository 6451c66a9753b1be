// Words typed in the wrong keyboard layout: the fixed key map between the US
// layout and the Thai Kedmanee layout, conversions over it, and the test that
// tells, for one word, whether it was typed in the wrong layout.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillora {

// Conversions over the key map, which pairs every printable ASCII character
// with what its key types on Kedmanee (11 of those are ASCII themselves: "2"
// types "/"). Per character; characters outside the map are copied, so the
// number of characters never changes. Neither side repeats a character, so
// map_th_to_en undoes map_en_to_th on any text without Kedmanee characters.
std::string map_en_to_th(std::string_view text);
std::string map_th_to_en(std::string_view text);

// Whether a converted text reads as Thai: no word starts with a mark that
// needs a consonant before it, no two tone or other upper marks in a row, and
// at least one consonant somewhere.
bool is_plausible_thai(std::string_view text);

// The answers of detect_layout.
inline constexpr std::string_view kEnToTh = "en_to_th";  // Latin typed while Thai was meant
inline constexpr std::string_view kThToEn = "th_to_en";  // Thai typed while English or a number was meant

// Whether one word was typed in the wrong layout, and which way; none leaves
// the word to the other fixers.
std::optional<std::string_view> detect_layout(std::string_view word);

// Whether a word holds both Thai and Latin letters: keys typed partly before
// a layout switch and partly after it.
bool mixes_thai_and_latin(std::string_view word);

// Such a word converted whole into the one layout in which it is a known
// word: Thai that segments into dictionary words, or an English word. The
// layout of its last letter first, the one typed in last. None when neither
// is, or the word does not mix the two.
std::optional<std::string> convert_mixed_word(std::string_view word);

}  // namespace quillora
