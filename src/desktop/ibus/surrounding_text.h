// The text around the caret a client sends, read the way the engine keeps
// it: only a window of it around the caret, in code points, whatever the
// size of the whole text (a client may send megabytes with every key), and
// with the client's offsets read in the units it counts them in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillora::ibus {

// The text around the caret as the engine keeps it: a window of the
// client's text, with the cursor and the anchor (the other end of the
// selection, equal to the cursor when none) in code points within it.
struct SurroundingText {
  std::u32string text;
  std::uint32_t cursor = 0;
  std::uint32_t anchor = 0;
  bool operator==(const SurroundingText&) const = default;
};

// What a client counts its offsets in.
enum class TextUnits { CodePoints, Bytes };

// Which units a client's offsets into `utf8` can be in.
enum class OffsetsFit {
  // Only code points: as bytes one lands inside a character.
  CodePoints,
  // Only bytes: one lies past the last code point.
  Bytes,
  // Either, and both read them as the same places (ASCII before them).
  Alike,
  // Either, at different places.
  Ambiguous,
  // Neither.
  None,
};

// `utf8` is valid UTF-8, as the bus delivers it.
OffsetsFit offsets_fit(std::string_view utf8, std::uint32_t cursor, std::uint32_t anchor);

// The window of `utf8` around the cursor and anchor given in `units`: up to
// `reach` code points before the selection and as many after it; a
// selection longer than twice `reach` is cut to the window around the
// cursor. None when the offsets do not fit the text in those units.
std::optional<SurroundingText> window_around_caret(std::string_view utf8, std::uint32_t cursor, std::uint32_t anchor,
                                                   TextUnits units, std::size_t reach);

}  // namespace quillora::ibus
