/*
 * Works in two passes over the code points: the first merges pairs and drops doubled marks, the
 * second swaps neighbours in the merged result.
 */
#include "corrector/normalize.h"

#include <utility>

#include "base/text.h"
#include "corrector/thai_chars.h"

namespace quillora {
namespace {

constexpr char32_t kSaraE = U'\u0E40';
constexpr char32_t kSaraAe = U'\u0E41';
constexpr char32_t kSaraAa = U'\u0E32';
constexpr char32_t kSaraAm = U'\u0E33';
constexpr char32_t kNikhahit = U'\u0E4D';
constexpr char32_t kMaiHanAkat = U'\u0E31';

// U+0E32 and U+0E33 lie between U+0E31 and the range below but are not upper or lower vowels, so
// U+0E31 is tested by itself.
bool is_upper_or_lower_vowel(char32_t c) {
  return c == kMaiHanAkat || (c >= 0x0E34 && c <= 0x0E39);
}

}  // namespace

std::string normalize_thai(std::string_view text) {
  const std::u32string chars = to_code_points(text);
  std::u32string out;
  out.reserve(chars.size());
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    const bool has_next = i + 1 < chars.size();
    // Pairs are taken from the left, so three เ in a row give แ and one เ.
    if (c == kSaraE && has_next && chars[i + 1] == kSaraE) {
      out.push_back(kSaraAe);
      ++i;
    } else if (c == kNikhahit && has_next && chars[i + 1] == kSaraAa) {
      out.push_back(kSaraAm);
      ++i;
    } else if (!(is_thai_upper_or_lower_mark(c) && !out.empty() && out.back() == c)) {
      // No upper or lower mark stands twice in a row; nikhahit before า has
      // become ำ above.
      out.push_back(c);
    }
  }
  // Needs the merged text: ํ, า and a tone mark first become ำ and the mark, which are then
  // swapped here.
  for (std::size_t k = 0; k + 1 < out.size();) {
    const char32_t first = out[k];
    const char32_t second = out[k + 1];
    if ((is_thai_tone_mark(first) && is_upper_or_lower_vowel(second)) ||
        (first == kSaraAm && is_thai_tone_mark(second))) {
      std::swap(out[k], out[k + 1]);
      k += 2;
    } else {
      ++k;
    }
  }
  return to_utf8(out);
}

}  // namespace quillora
