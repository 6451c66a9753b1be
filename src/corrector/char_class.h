// Character classes the engine's rules are written in.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "corrector/thai_chars.h"

namespace quillora {

constexpr bool is_ascii_upper(char32_t c) { return c >= U'A' && c <= U'Z'; }
constexpr bool is_ascii_lower(char32_t c) { return c >= U'a' && c <= U'z'; }
constexpr bool is_ascii_letter(char32_t c) { return is_ascii_upper(c) || is_ascii_lower(c); }
constexpr bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
// Printable ASCII that is neither a letter nor a digit.
constexpr bool is_ascii_punctuation(char32_t c) {
  return c >= U'!' && c <= U'~' && !is_ascii_letter(c) && !is_ascii_digit(c);
}

// The non-empty runs between Unicode white space.
inline std::vector<std::u32string_view> white_space_tokens(std::u32string_view text) {
  std::vector<std::u32string_view> tokens;
  while (!text.empty()) {
    const auto start = std::ranges::find_if_not(text, is_white_space);
    const auto end = std::ranges::find_if(start, text.end(), is_white_space);
    if (start != end) tokens.emplace_back(start, end);
    text = std::u32string_view(end, text.end());
  }
  return tokens;
}

// Appends `text` to `out`, the white space as it stands and each non-empty run
// between it through append_word(run), which appends what stands for the run.
template <typename AppendWord>
void rewrite_words(std::string_view text, std::string& out, AppendWord append_word) {
  std::u32string word;
  const auto end_word = [&] {
    if (word.empty()) return;
    append_word(std::u32string_view(word));
    word.clear();
  };
  for (const char32_t c : to_code_points(text)) {
    if (is_white_space(c)) {
      end_word();
      out += to_utf8(c);
    } else {
      word.push_back(c);
    }
  }
  end_word();
}

}  // namespace quillora
