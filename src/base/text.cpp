/*
 * Converts between UTF-8, UTF-16 and code points, classifies characters through ICU, and trims and
 * lowercases text. UTF-8 input is decoded in one place and output encoded in another, so the
 * conversions agree on what is broken and put U+FFFD in its place. Functions that return a
 * string_view give a part of the caller's text, which must outlive the result.
 */
#include "base/text.h"

#include <unicode/uchar.h>

namespace quillora {
namespace {

// Decodes one code point at `pos`; on an invalid sequence returns U+FFFD and
// consumes a single byte, so a broken byte never swallows valid text after it.
char32_t decode_one(std::string_view s, std::size_t& pos, bool& valid) {
  // `pos` must be inside the text. The cast keeps bytes from 0x80 up from turning negative where
  // char is signed.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(pos);
  valid = true;
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t extra;
  char32_t cp;
  char32_t min;
  // The lead byte gives the number of continuation bytes, the first bits of the code point and
  // `min`, the smallest code point that needs this length.
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07, min = 0x10000;
  } else {
    // A continuation byte with no lead before it, or a byte from 0xF8 up, cannot start a sequence.
    valid = false;
    ++pos;
    return kReplacementChar;
  }
  for (std::size_t i = 1; i <= extra; ++i) {
    // The length test comes first, so a sequence cut off by the end of the text is refused without
    // reading past it.
    if (pos + i >= s.size() || (byte(pos + i) & 0xC0) != 0x80) {
      valid = false;
      ++pos;
      return kReplacementChar;
    }
    // Each byte adds six bits: for E2 82 AC the value goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (byte(pos + i) & 0x3F);
  }
  // Refuses overlong forms (C0 80 decodes to 0, below 0x80), values past the last code point, and
  // surrogates. As one byte is consumed each time, the surrogate ED A0 80 yields three U+FFFD.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    valid = false;
    ++pos;
    return kReplacementChar;
  }
  pos += extra + 1;
  return cp;
}

bool is_scalar(char32_t c) { return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

void append_utf8(std::string& out, char32_t c) {
  // Surrogates and values past U+10FFFF have no UTF-8 form; replacing them here keeps the output
  // valid whatever the caller passes.
  if (!is_scalar(c)) c = kReplacementChar;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    // U+1F600 becomes F0 9F 98 80.
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

template <typename Visit>
void for_each_code_point(std::string_view s, Visit visit) {
  // Visitors are not told about validity: a broken byte and a genuine U+FFFD look the same to
  // them.
  std::size_t pos = 0;
  bool valid = true;
  while (pos < s.size()) visit(decode_one(s, pos, valid));
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  bool valid = true;
  while (pos < bytes.size()) {
    decode_one(bytes, pos, valid);
    // The flag decides, not the returned character, so text that really contains U+FFFD counts as
    // valid.
    if (!valid) return false;
  }
  return true;
}

std::string sanitize_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  // Only a first guess: each broken byte grows to the three bytes of U+FFFD, so the string may
  // have to grow further.
  out.reserve(bytes.size() + 8);
  for_each_code_point(bytes, [&](char32_t c) { append_utf8(out, c); });
  return out;
}

std::u32string to_code_points(std::string_view utf8) {
  std::u32string out;
  // Each code point uses up at least one byte, so this is enough room.
  out.reserve(utf8.size());
  for_each_code_point(utf8, [&](char32_t c) { out.push_back(c); });
  return out;
}

std::string to_utf8(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size() * 3);
  for (char32_t c : code_points) append_utf8(out, c);
  return out;
}

std::string to_utf8(char32_t code_point) {
  std::string out;
  append_utf8(out, code_point);
  return out;
}

std::u16string to_utf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for_each_code_point(utf8, [&](char32_t c) {
    // Above U+FFFF a pair is needed: U+1F600 less 0x10000 is 0xF600, whose upper ten bits give
    // D83D and lower ten DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  });
  return out;
}

std::string from_utf16(std::u16string_view utf16) {
  std::string out;
  // One unit needs at most three bytes, and a surrogate pair four for its two units.
  out.reserve(utf16.size() * 3);
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    // A high half joins only with a low half right after it: D83D DE00 gives 0x10000 + 0xF400 +
    // 0x200 = U+1F600. The extra step of `i` then skips the low half.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    }
    append_utf8(out, c);  // a lone surrogate becomes U+FFFD here
  }
  return out;
}

std::size_t utf16_length(std::string_view utf8) {
  std::size_t n = 0;
  // Counts the units to_utf16 would produce, without building the string.
  for_each_code_point(utf8, [&](char32_t c) { n += c >= 0x10000 ? 2 : 1; });
  return n;
}

std::size_t code_point_count(std::string_view utf8) {
  std::size_t n = 0;
  for_each_code_point(utf8, [&](char32_t) { ++n; });
  return n;
}

std::string_view first_code_points(std::string_view utf8, std::size_t count) {
  std::size_t starts = 0;
  // Cuts just before the code point numbered `count` from zero, so no character is split. For
  // "aéb" and 2, the starts are at bytes 0, 1 and 3, and the first three bytes are returned. Text
  // with no more than `count` code points comes back whole.
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    // Every byte but a continuation byte starts a code point.
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80 && starts++ == count) return utf8.substr(0, i);
  }
  return utf8;
}

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }
bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }
bool is_grapheme_extend(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND);
}
bool continues_grapheme_cluster(char32_t c) {
  // Judges one character by itself, so clusters that depend on their neighbours, such as the two
  // regional indicators of a flag, are not recognised.
  switch (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK)) {
    case U_GCB_EXTEND:
    case U_GCB_SPACING_MARK:
    case U_GCB_ZWJ:
      return true;
    default:
      return false;
  }
}
bool is_invisible(char32_t c) {
  const auto code = static_cast<UChar32>(c);
  // The properties catch what the categories below miss: U+115F, a Hangul filler, is a letter by
  // category yet ignorable by default.
  if (u_hasBinaryProperty(code, UCHAR_WHITE_SPACE) || u_hasBinaryProperty(code, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) {
    return true;
  }
  switch (u_charType(code)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return true;
    default:
      return false;
  }
}
bool is_control_or_format(char32_t c) {
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}
bool is_numeric(char32_t c) {
  // Covers digits of any script, letter numbers such as Ⅷ and others such as ½, but not Chinese
  // numerals such as 一, which are letters by category.
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

std::string_view trim_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Decoding moves a copy, so `pos` passes a character only once it is known to be white space.
    std::size_t next = pos;
    bool valid = true;
    if (!is_white_space(decode_one(text, next, valid)) || !valid) break;
    pos = next;
  }
  return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    // Walks back from the last byte over continuation bytes to a possible lead, at most four bytes
    // in all. A final no-break space, C2 A0, is found from its A0 this way.
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    std::size_t next = start;
    bool valid = true;
    const char32_t c = decode_one(text, next, valid);
    // The character must end exactly at `end`. For a space followed by a stray 0x80, the walk
    // reaches the space, which ends one byte short, so both bytes stay.
    if (!valid || next != end || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::u32string_view trim(std::u32string_view text) {
  // Both loops stop when the bounds meet, so text of white space alone gives an empty view.
  std::size_t b = 0, e = text.size();
  while (b < e && is_white_space(text[b])) ++b;
  while (e > b && is_white_space(text[e - 1])) --e;
  return text.substr(b, e - b);
}

char32_t ascii_lower(char32_t c) { return (c >= U'A' && c <= U'Z') ? c + 32 : c; }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  // Working byte by byte is enough for UTF-8: the bytes of longer sequences are all 0x80 or above
  // and cannot match A to Z, so the length and other characters stay as they are.
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
  }
  return out;
}

}  // namespace quillora
