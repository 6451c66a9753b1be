/*
 * Turns text typed in one keyboard layout into what the same keys give in the other, and decides
 * when a word needs that. One key table becomes two lookup tables at compile time, and convert
 * runs a text through one of them. detect_layout sorts a word by its Thai and ASCII counts and
 * passes it to one of two detectors, which convert it and accept only a result that reads as the
 * other language. convert_mixed_word takes words holding both scripts and asks for a known word in
 * either layout.
 */
#include "corrector/layout.h"

#include <algorithm>
#include <array>
#include <ranges>

#include "base/text.h"
#include "corrector/char_class.h"
#include "corrector/dictionary.h"
#include "corrector/english.h"
#include "corrector/segment.h"

namespace quillora {
namespace {

// A value may stand only once in each column and must be ASCII or in U+0E00 to U+0E7F:
// make_direction would overwrite a repeated one and index outside its table for others.
struct KeyPair {
  char32_t us;
  char32_t thai;
};

// The US number row, its shifted row, then the top, home and bottom rows,
// each unshifted then shifted.
constexpr KeyPair kKeyMap[] = {
    {U'`', U'_'},     {U'1', U'\u0E45'}, {U'2', U'/'},      {U'3', U'-'},      {U'4', U'\u0E20'},
    {U'5', U'\u0E16'}, {U'6', U'\u0E38'}, {U'7', U'\u0E36'}, {U'8', U'\u0E04'}, {U'9', U'\u0E15'},
    {U'0', U'\u0E08'}, {U'-', U'\u0E02'}, {U'=', U'\u0E0A'},
    {U'~', U'%'},     {U'!', U'+'},      {U'@', U'\u0E51'}, {U'#', U'\u0E52'}, {U'$', U'\u0E53'},
    {U'%', U'\u0E54'}, {U'^', U'\u0E39'}, {U'&', U'\u0E3F'}, {U'*', U'\u0E55'}, {U'(', U'\u0E56'},
    {U')', U'\u0E57'}, {U'_', U'\u0E58'}, {U'+', U'\u0E59'},
    {U'q', U'\u0E46'}, {U'w', U'\u0E44'}, {U'e', U'\u0E33'}, {U'r', U'\u0E1E'}, {U't', U'\u0E30'},
    {U'y', U'\u0E31'}, {U'u', U'\u0E35'}, {U'i', U'\u0E23'}, {U'o', U'\u0E19'}, {U'p', U'\u0E22'},
    {U'[', U'\u0E1A'}, {U']', U'\u0E25'}, {U'\\', U'\u0E03'},
    {U'Q', U'\u0E50'}, {U'W', U'"'},      {U'E', U'\u0E0E'}, {U'R', U'\u0E11'}, {U'T', U'\u0E18'},
    {U'Y', U'\u0E4D'}, {U'U', U'\u0E4A'}, {U'I', U'\u0E13'}, {U'O', U'\u0E2F'}, {U'P', U'\u0E0D'},
    {U'{', U'\u0E10'}, {U'}', U','},      {U'|', U'\u0E05'},
    {U'a', U'\u0E1F'}, {U's', U'\u0E2B'}, {U'd', U'\u0E01'}, {U'f', U'\u0E14'}, {U'g', U'\u0E40'},
    {U'h', U'\u0E49'}, {U'j', U'\u0E48'}, {U'k', U'\u0E32'}, {U'l', U'\u0E2A'}, {U';', U'\u0E27'},
    {U'\'', U'\u0E07'},
    {U'A', U'\u0E24'}, {U'S', U'\u0E06'}, {U'D', U'\u0E0F'}, {U'F', U'\u0E42'}, {U'G', U'\u0E0C'},
    {U'H', U'\u0E47'}, {U'J', U'\u0E4B'}, {U'K', U'\u0E29'}, {U'L', U'\u0E28'}, {U':', U'\u0E0B'},
    {U'"', U'.'},
    {U'z', U'\u0E1C'}, {U'x', U'\u0E1B'}, {U'c', U'\u0E41'}, {U'v', U'\u0E2D'}, {U'b', U'\u0E34'},
    {U'n', U'\u0E37'}, {U'm', U'\u0E17'}, {U',', U'\u0E21'}, {U'.', U'\u0E43'}, {U'/', U'\u0E1D'},
    {U'Z', U'('},     {U'X', U')'},      {U'C', U'\u0E09'}, {U'V', U'\u0E2E'}, {U'B', U'\u0E3A'},
    {U'N', U'\u0E4C'}, {U'M', U'?'},      {U'<', U'\u0E12'}, {U'>', U'\u0E2C'}, {U'?', U'\u0E26'},
};
// One pair for each character from 0x21 to 0x7E, which makes 94; a dropped or added pair stops the
// build.
static_assert(std::size(kKeyMap) == 94);

// Both columns lie in ASCII and the Thai block, so each direction is a lookup
// in two tables of 128 code points (0 where the map has no pair).
constexpr std::size_t kBlock = 128;
constexpr char32_t kThaiBase = 0x0E00;

struct Direction {
  std::array<char32_t, kBlock> from_ascii{};
  std::array<char32_t, kBlock> from_thai{};

  // A character without a pair comes back unchanged, so letters already in the target layout stay
  // as they are. In kThaiToUs, U+0E44 reads from_thai[0x44] and gives "w".
  constexpr char32_t convert(char32_t c) const {
    char32_t to = 0;
    if (c < kBlock) {
      to = from_ascii[c];
    } else if (c >= kThaiBase && c < kThaiBase + kBlock) {
      to = from_thai[c - kThaiBase];
    }
    return to != 0 ? to : c;
  }
};

constexpr Direction make_direction(bool us_to_thai) {
  Direction direction;
  for (const KeyPair& pair : kKeyMap) {
    const char32_t from = us_to_thai ? pair.us : pair.thai;
    const char32_t to = us_to_thai ? pair.thai : pair.us;
    // The source character picks the table, as the Kedmanee column holds ASCII too: kThaiToUs maps
    // "/" to "2", while kUsToThai maps it to U+0E1D.
    if (from < kBlock) {
      direction.from_ascii[from] = to;
    } else {
      direction.from_thai[from - kThaiBase] = to;
    }
  }
  return direction;
}

constexpr Direction kUsToThai = make_direction(true);
constexpr Direction kThaiToUs = make_direction(false);

std::string convert(std::string_view text, const Direction& direction) {
  std::u32string chars = to_code_points(text);
  for (char32_t& c : chars) c = direction.convert(c);
  return to_utf8(chars);
}

// Marks written above or below a consonant, and yamakkan: none may start a
// Thai word.
constexpr bool is_dependent_mark(char32_t c) {
  return is_thai_upper_or_lower_mark(c) || c == 0x0E4E;
}
// Tone marks and the other upper marks, of which a Thai word never has two in a row.
constexpr bool is_upper_mark(char32_t c) { return c >= 0x0E47 && c <= 0x0E4E; }

// What the Kedmanee digit keys 1 to 0 type, without the two vowel marks of
// the keys 6 and 7, which cannot start a word.
constexpr bool is_digit_key_char(char32_t c) {
  switch (c) {
    case U'-': case U'/': case 0x0E04: case 0x0E08: case 0x0E15: case 0x0E16: case 0x0E20:
    case 0x0E45:
      return true;
    default:
      return false;
  }
}
constexpr bool is_digit_key_char_or_mark(char32_t c) {
  return is_digit_key_char(c) || c == 0x0E36 || c == 0x0E38;
}

// A number typed on Kedmanee's digit keys; the key of "." types U+0E43, which
// counts only as a decimal point between two digits.
bool is_thai_typed_number(std::u32string_view chars) {
  // The number 25.5 arrives as "/", U+0E16, U+0E43, U+0E16 and passes, its point standing between
  // two digit characters. A point at the end or two in a row fail.
  if (chars.size() < 2 || !is_digit_key_char(chars.front())) return false;
  for (std::size_t i = 1; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    if (is_digit_key_char_or_mark(c)) continue;
    const bool decimal_point = c == 0x0E43 && i + 1 < chars.size() &&
                               is_digit_key_char_or_mark(chars[i - 1]) &&
                               is_digit_key_char_or_mark(chars[i + 1]);
    if (!decimal_point) return false;
  }
  return true;
}

constexpr bool is_counted_ascii(char32_t c) {
  return c < 0x80 && c != U' ' && !(c >= 0x09 && c <= 0x0D);
}

// Latin letters typed while Thai was meant.
std::optional<std::string_view> detect_english_typed_thai(std::string_view word,
                                                          std::u32string_view chars) {
  // chars must be the decoded form of word and not empty, because chars.front() is read below;
  // detect_layout ensures this by asking for at least two ASCII characters.
  if (is_english_word(word)) return std::nullopt;

  const std::size_t n = chars.size();
  bool punctuation = false;  // keys that type Thai letters on Kedmanee
  bool thai_digit = false;   // digits whose keys type Thai letters, beside Latin letters
  for (std::size_t i = 0; i < n; ++i) {
    const char32_t c = chars[i];
    // A comma or full stop at either end counts as plain punctuation; inside the word it is a sign
    // of U+0E21 or U+0E43.
    const bool inner = i > 0 && i + 1 < n;
    if (c == U'\'' || c == U'/' || c == U';' || c == U'[' || c == U']' || c == U'\\' ||
        ((c == U',' || c == U'.') && inner)) {
      punctuation = true;
    }
    if (c == U'0' || (c >= U'4' && c <= U'9')) thai_digit = true;
  }
  thai_digit = thai_digit && std::ranges::any_of(chars, is_ascii_letter);
  const bool all_letters = std::ranges::all_of(chars, is_ascii_letter);
  // Shift in mid-word, which Kedmanee needs for many Thai characters.
  const bool inner_capital = is_ascii_lower(chars.front()) &&
                             std::ranges::any_of(chars.substr(1), is_ascii_upper);

  const std::string thai = map_en_to_th(word);
  // Punctuation or digits from Thai-letter keys are evidence enough, so the result need only look
  // like Thai: "l;ylfu" has ";" and becomes "สวัสดี". Letters alone are weaker evidence and need a
  // dictionary hit below.
  if ((punctuation || thai_digit) && is_plausible_thai(thai)) return kEnToTh;
  if (inner_capital || (all_letters && n > 2)) {
    if (dict_contains(thai)) return kEnToTh;
  }
  return std::nullopt;
}

// Thai typed while English was meant: the converted text must be an English
// word, perhaps followed by punctuation, a contraction or a hyphenated compound.
std::optional<std::string_view> detect_thai_typed_english(std::string_view word) {
  // A correct Thai word stays, even when its keys would also spell an English word.
  if (dict_contains(word)) return std::nullopt;
  const std::string english = map_th_to_en(word);
  if (is_english_word(english)) return kThToEn;

  // Punctuation typed in the wrong layout can arrive as a Thai letter and shows only after
  // conversion: a final U+0E21 becomes a comma and is cut off here for the lookup.
  std::string_view rest = english;
  while (!rest.empty() && std::string_view("!,.:;?").contains(rest.back())) rest.remove_suffix(1);
  if (rest.empty()) return std::nullopt;
  if (is_english_word(rest)) return kThToEn;

  // An apostrophe settles the answer either way. "user's" passes since "user" is known and "s" is
  // only letters; a second apostrophe fails the letter test.
  if (const auto apostrophe = rest.find('\''); apostrophe != rest.npos) {
    if (apostrophe == 0 || apostrophe + 1 == rest.size()) return std::nullopt;
    const std::u32string after = to_code_points(rest.substr(apostrophe + 1));
    if (!std::ranges::all_of(after, is_ascii_letter)) return std::nullopt;
    if (is_english_word(rest.substr(0, apostrophe))) return kThToEn;
    return std::nullopt;
  }
  if (rest.contains('-')) {
    bool all_english = true;
    std::size_t parts = 0;
    // Every part must be a word: "code-review" passes, while a leading, trailing or doubled hyphen
    // gives an empty part and fails.
    for (const auto part : std::views::split(rest, '-')) {
      const std::string_view text(part.begin(), part.end());
      ++parts;
      all_english = all_english && !text.empty() && is_english_word(text);
    }
    if (parts >= 2 && all_english) return kThToEn;
  }
  return std::nullopt;
}

}  // namespace

std::string map_en_to_th(std::string_view text) { return convert(text, kUsToThai); }

std::string map_th_to_en(std::string_view text) { return convert(text, kThaiToUs); }

bool is_plausible_thai(std::string_view text) {
  const std::u32string chars = to_code_points(text);
  for (const std::u32string_view token : white_space_tokens(chars)) {
    if (is_dependent_mark(token.front())) return false;
    for (std::size_t i = 1; i < token.size(); ++i) {
      // Vowel marks such as U+0E31 are outside this range, so a vowel mark followed by a tone mark
      // passes, while U+0E48 followed by U+0E49 fails.
      if (is_upper_mark(token[i - 1]) && is_upper_mark(token[i])) return false;
    }
  }
  return std::ranges::any_of(chars, is_thai_consonant);
}

std::optional<std::string_view> detect_layout(std::string_view word) {
  // This must come first: "/-" would pass is_thai_typed_number, but as mere punctuation it is left
  // alone.
  if (is_url_like(word)) return std::nullopt;
  const std::u32string chars = to_code_points(word);
  if (is_thai_typed_number(chars)) return kThToEn;

  const auto thai = static_cast<std::size_t>(std::ranges::count_if(chars, is_thai_char));
  const auto ascii = static_cast<std::size_t>(std::ranges::count_if(chars, is_counted_ascii));
  if (thai == 0 && ascii >= 2) return detect_english_typed_thai(word, chars);
  // Some ASCII is allowed beside the Thai because Kedmanee keys type it too, such as "/" on the
  // key of "2", but Thai must outnumber it.
  if (thai > ascii && thai >= 2) return detect_thai_typed_english(word);
  return std::nullopt;
}

bool mixes_thai_and_latin(std::string_view word) {
  const std::u32string chars = to_code_points(word);
  return std::ranges::any_of(chars, is_thai_char) && std::ranges::any_of(chars, is_ascii_letter);
}

std::optional<std::string> convert_mixed_word(std::string_view word) {
  if (!mixes_thai_and_latin(word)) return std::nullopt;
  const std::u32string chars = to_code_points(word);
  const auto last_letter = std::ranges::find_if(chars.rbegin(), chars.rend(),
                                                [](char32_t c) { return is_thai_char(c) || is_ascii_letter(c); });
  // The search cannot come back empty: mixes_thai_and_latin has already found letters that it
  // accepts.
  const bool thai_last = is_thai_char(*last_letter);
  const auto as_thai = [&]() -> std::optional<std::string> {
    std::string thai = map_en_to_th(word);
    if (std::ranges::any_of(to_code_points(thai), is_ascii_letter) || !can_segment(thai)) return std::nullopt;
    return thai;
  };
  const auto as_english = [&]() -> std::optional<std::string> {
    // Latin letters are copied and Thai ones converted, so "heสสน" becomes "hello". Lower case
    // serves only the lookup; the result keeps its capitals.
    std::string english = map_th_to_en(word);
    if (!is_english_word(ascii_lower(english))) return std::nullopt;
    return english;
  };
  if (thai_last) {
    if (auto thai = as_thai()) return thai;
    return as_english();
  }
  if (auto english = as_english()) return english;
  return as_thai();
}

}  // namespace quillora
