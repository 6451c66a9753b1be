// Text helpers shared by every module: UTF-8 is the currency between modules,
// the engine works on code points, other applications count UTF-16 units.
// Invalid input is replaced by U+FFFD at these boundaries, so nothing inside
// ever has to cope with broken text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillora {

inline constexpr char32_t kReplacementChar = U'\uFFFD';

bool is_valid_utf8(std::string_view bytes);
// Returns the text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string sanitize_utf8(std::string_view bytes);

std::u32string to_code_points(std::string_view utf8);
// Surrogates and values past U+10FFFF become U+FFFD.
std::string to_utf8(std::u32string_view code_points);
std::string to_utf8(char32_t code_point);
std::u16string to_utf16(std::string_view utf8);
// Lone surrogates become U+FFFD.
std::string from_utf16(std::u16string_view utf16);
std::size_t utf16_length(std::string_view utf8);
std::size_t code_point_count(std::string_view utf8);
// The first `count` code points of valid UTF-8 (all of it when shorter).
std::string_view first_code_points(std::string_view utf8, std::size_t count);

// Unicode properties, answered by ICU.
bool is_white_space(char32_t c);
bool is_alphabetic(char32_t c);
// General categories Nd, Nl and No.
bool is_numeric(char32_t c);
bool is_grapheme_extend(char32_t c);
// Joins the character before it into one user-perceived character (marks,
// Thai vowels above and below, SARA AM): a text cut before it is cut inside
// a character.
bool continues_grapheme_cluster(char32_t c);
// White space, controls, format characters (byte-order mark, zero-width
// space and joiners, direction marks), line and paragraph separators and
// other default-ignorable characters: what cannot be seen in a pasted text.
bool is_invisible(char32_t c);
// General categories Cc and Cf: characters that steer rather than show.
bool is_control_or_format(char32_t c);

// White_Space trimming of UTF-8 text.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
std::u32string_view trim(std::u32string_view text);

// Lower-cases A-Z only; every other byte is kept.
std::string ascii_lower(std::string_view text);
char32_t ascii_lower(char32_t c);

}  // namespace quillora
