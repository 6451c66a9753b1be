/*
 * Steps through and edits a field's UTF-16 text, and converts the field to and from a marked
 * string. Caret movement goes by units, a character with the Thai marks riding on it, while
 * backward deletion goes by single characters. The edits work on the text and the selection ends
 * anchor and focus, and set the caret after changing the text, since its offset must fit the new
 * text.
 */
#include "desktop/sim/sim_field.h"

#include "base/text.h"

namespace quillora {
namespace {

// The Thai vowel and tone marks that share the caret position of the
// character before them. Kept here apart from the program's own rule, so
// that the simulated field checks the program's step counts independently.
bool rides_on_previous(char16_t c) { return c == 0x0E31 || (c >= 0x0E34 && c <= 0x0E3A) || (c >= 0x0E47 && c <= 0x0E4E); }

bool is_low_surrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool is_high_surrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// The start of the character that ends at `at`.
std::size_t previous_character(const std::u16string& text, std::size_t at) {
  // Needs `at` of at least 1, which callers check first. A low surrogate without its high half
  // counts as one character.
  if (at >= 2 && is_low_surrogate(text[at - 1]) && is_high_surrogate(text[at - 2])) return at - 2;
  return at - 1;
}

}  // namespace

std::size_t SimField::unit_left(std::size_t at) const {
  // With U+0E01 U+0E35 U+0E48 and `at` 3, the loop passes both marks to 1, then the base character
  // gives 0.
  std::size_t start = at;
  while (start > 0 && rides_on_previous(text[start - 1])) --start;
  if (start > 0) start = previous_character(text, start);
  return start;
}

std::size_t SimField::unit_start(std::size_t at) const {
  while (at > 0 && at < text.size() &&
         (rides_on_previous(text[at]) || (is_low_surrogate(text[at]) && is_high_surrogate(text[at - 1])))) {
    --at;
  }
  return at;
}

std::size_t SimField::unit_right(std::size_t at) const {
  if (at >= text.size()) return text.size();
  std::size_t end = at + ((is_high_surrogate(text[at]) && at + 1 < text.size() && is_low_surrogate(text[at + 1])) ? 2 : 1);
  while (end < text.size() && rides_on_previous(text[end])) ++end;
  return end;
}

std::size_t SimField::line_start(std::size_t at) const {
  if (at == 0) return 0;
  // The search starts before `at`, so a caret on a line feed stays on the line it ends: in
  // "ab\ncd", 2 gives 0 and 3 gives 3.
  const std::size_t newline = text.rfind(u'\n', at - 1);
  return newline == std::u16string::npos ? 0 : newline + 1;
}

void SimField::replace_selection(std::u16string_view with) {
  const std::size_t start = selection_start();
  text.replace(start, selection_end() - start, with);
  set_caret(start + with.size());
}

void SimField::delete_backward() {
  if (anchor != focus) {
    replace_selection(u"");
    return;
  }
  if (focus == 0) return;
  // Takes off only the last mark of a unit, leaving its base character.
  const std::size_t start = previous_character(text, focus);
  text.erase(start, focus - start);
  set_caret(start);
}

std::expected<SimField, std::string> parse_sim_field(std::string_view marked) {
  SimField field;
  std::string plain;
  int carets = 0, opens = 0, closes = 0;
  for (const char c : marked) {
    if (c == '|' || c == '[' || c == ']') {
      // Offsets count UTF-16 units, not bytes: "é|" puts the caret at 1. Splitting at these ASCII
      // marks cannot cut a UTF-8 sequence.
      const std::size_t at = utf16_length(plain);
      if (c == '|') {
        ++carets;
        field.set_caret(at);
      } else if (c == '[') {
        ++opens;
        field.anchor = at;
      } else {
        ++closes;
        field.focus = at;
      }
      continue;
    }
    plain.push_back(c);
  }
  const bool caret_form = carets == 1 && opens == 0 && closes == 0;
  // The order test refuses "]a[", where anchor is 1 and focus 0.
  const bool selection_form = carets == 0 && opens == 1 && closes == 1 && field.anchor <= field.focus;
  if (!caret_form && !selection_form) {
    return std::unexpected("a field is written with one caret \"|\" or one selection \"[...]\": " + std::string(marked));
  }
  field.text = to_utf16(plain);
  return field;
}

std::string format_sim_field(const SimField& field) {
  const std::u16string_view text = field.text;
  const std::size_t start = field.selection_start(), end = field.selection_end();
  // An empty selection "[]" therefore comes back as "|".
  if (start == end) return from_utf16(text.substr(0, start)) + "|" + from_utf16(text.substr(start));
  return from_utf16(text.substr(0, start)) + "[" + from_utf16(text.substr(start, end - start)) + "]" +
         from_utf16(text.substr(end));
}

}  // namespace quillora
