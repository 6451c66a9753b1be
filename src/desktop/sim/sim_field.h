// The text field of a simulated application: UTF-16 text with a selection
// from an anchor to a focus, edited the way a desktop text field is. The
// caret moves by caret units: one character with the Thai marks that ride on
// it; a character past U+FFFF is one unit.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace quillora {

struct SimField {
  std::u16string text;
  std::size_t anchor = 0;
  std::size_t focus = 0;

  std::size_t selection_start() const { return anchor < focus ? anchor : focus; }
  std::size_t selection_end() const { return anchor < focus ? focus : anchor; }
  std::u16string selected() const { return text.substr(selection_start(), selection_end() - selection_start()); }

  // Where the caret lands one unit to the left or right of `at`.
  std::size_t unit_left(std::size_t at) const;
  std::size_t unit_right(std::size_t at) const;
  // The start of the caret unit `at` falls in.
  std::size_t unit_start(std::size_t at) const;
  // The start of the line `at` is on.
  std::size_t line_start(std::size_t at) const;

  // Replaces the selection and leaves the caret after the new text.
  void replace_selection(std::u16string_view with);
  // Backspace: the selection, or the one character before the caret.
  void delete_backward();
  void set_caret(std::size_t at) { anchor = focus = at; }
};

// A field written as text with its caret, "abc|", or with its selection,
// "ab [cd]" (anchor at the bracket that opens, focus at the one that
// closes). The error names what is wrong with the notation.
std::expected<SimField, std::string> parse_sim_field(std::string_view marked);
// The same notation; a selection is written from its start to its end
// whichever way it was made.
std::string format_sim_field(const SimField& field);

}  // namespace quillora
