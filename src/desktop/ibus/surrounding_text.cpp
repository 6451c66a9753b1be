#include "desktop/ibus/surrounding_text.h"

#include <algorithm>

#include "base/text.h"

namespace quillora::ibus {
namespace {

// Every byte but a continuation byte starts a code point.
bool starts_code_point(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

// A plain loop the compiler vectorises: texts may be megabytes long. As
// signed bytes, continuation bytes (0x80 to 0xBF) are the ones below -64.
std::size_t code_points_in(std::string_view utf8) {
  std::size_t count = 0;
  for (const char byte : utf8) count += static_cast<signed char>(byte) >= -64 ? 1U : 0U;
  return count;
}

// Stops at the first block with a non-ASCII byte.
bool is_ascii(std::string_view bytes) {
  constexpr std::size_t kBlock = 256;
  for (std::size_t at = 0; at < bytes.size(); at += kBlock) {
    unsigned char any = 0;
    for (const char byte : bytes.substr(at, kBlock)) any |= static_cast<unsigned char>(byte);
    if (any >= 0x80) return false;
  }
  return true;
}

// The byte offset of code point `index`; none past the end.
std::optional<std::size_t> byte_offset_of(std::string_view utf8, std::size_t index) {
  constexpr std::size_t kBlock = 1024;
  std::size_t at = 0;
  std::size_t passed = 0;
  // Whole blocks first, while the code point starts past them.
  while (at + kBlock <= utf8.size()) {
    const std::size_t in_block = code_points_in(utf8.substr(at, kBlock));
    if (passed + in_block > index) break;
    passed += in_block;
    at += kBlock;
  }
  for (; at < utf8.size(); ++at) {
    if (!starts_code_point(utf8[at])) continue;
    if (passed == index) return at;
    ++passed;
  }
  if (passed == index) return utf8.size();
  return std::nullopt;
}

bool is_boundary(std::string_view utf8, std::uint32_t offset) {
  return offset <= utf8.size() && (offset == utf8.size() || starts_code_point(utf8[offset]));
}

// `count` code points before the byte offset `from`, or the start.
std::size_t back_by(std::string_view utf8, std::size_t from, std::size_t count) {
  while (from > 0 && count > 0) {
    if (starts_code_point(utf8[--from])) --count;
  }
  return from;
}

// `count` code points after the byte offset `from`, or the end.
std::size_t forward_by(std::string_view utf8, std::size_t from, std::size_t count) {
  for (; from < utf8.size() && count > 0; --count) {
    ++from;
    while (from < utf8.size() && !starts_code_point(utf8[from])) ++from;
  }
  return from;
}

}  // namespace

OffsetsFit offsets_fit(std::string_view utf8, std::uint32_t cursor, std::uint32_t anchor) {
  const std::uint32_t far = std::max(cursor, anchor);
  const bool as_code_points = far <= code_points_in(utf8);
  const bool as_bytes = is_boundary(utf8, cursor) && is_boundary(utf8, anchor);
  if (as_code_points && as_bytes) {
    return is_ascii(utf8.substr(0, far)) ? OffsetsFit::Alike : OffsetsFit::Ambiguous;
  }
  if (as_code_points) return OffsetsFit::CodePoints;
  if (as_bytes) return OffsetsFit::Bytes;
  return OffsetsFit::None;
}

std::optional<SurroundingText> window_around_caret(std::string_view utf8, std::uint32_t cursor, std::uint32_t anchor,
                                                   TextUnits units, std::size_t reach) {
  std::size_t cursor_at = cursor;
  std::size_t anchor_at = anchor;
  if (units == TextUnits::Bytes) {
    if (!is_boundary(utf8, cursor) || !is_boundary(utf8, anchor)) return std::nullopt;
  } else {
    const auto cursor_byte = byte_offset_of(utf8, cursor);
    const auto anchor_byte = cursor == anchor ? cursor_byte : byte_offset_of(utf8, anchor);
    if (!cursor_byte || !anchor_byte) return std::nullopt;
    cursor_at = *cursor_byte;
    anchor_at = *anchor_byte;
  }
  std::size_t low = std::min(cursor_at, anchor_at);
  std::size_t high = std::max(cursor_at, anchor_at);
  if (forward_by(utf8, low, 2 * reach) < high) {
    // The selection's far end falls outside: it is cut at the window's edge.
    low = high = cursor_at;
  }
  const std::size_t start = back_by(utf8, low, reach);
  const std::size_t end = forward_by(utf8, high, reach);
  const std::size_t anchor_in = std::clamp(anchor_at, start, end);
  // Valid UTF-8 cut at code point starts stays valid: counts match.
  const std::string_view window = utf8.substr(start, end - start);
  return SurroundingText{
      .text = to_code_points(window),
      .cursor = static_cast<std::uint32_t>(code_points_in(utf8.substr(start, cursor_at - start))),
      .anchor = static_cast<std::uint32_t>(code_points_in(utf8.substr(start, anchor_in - start))),
  };
}

}  // namespace quillora::ibus
