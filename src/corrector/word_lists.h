// The word lists compiled into the program, and the two English word sets
// built from them.
#pragma once

#include <string_view>
#include <unordered_set>

#include "corrector/dictionary.h"

namespace quillora {

// Calls `visit` with every line of a list, without its line feed and without a
// carriage return just before it. A last line without a line feed counts too.
template <typename Visit>
void for_each_line(std::string_view text, Visit visit) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    visit(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

// The embedded lists as UTF-8 text, one entry a line.
std::string_view embedded_thai_frequency_list();     // word TAB count, highest count first
std::string_view embedded_standard_spellings_list();  // "#" comments, then one word a line
std::string_view embedded_english_word_list();        // lower-case a-z, 4 to 15 letters, sorted
std::string_view embedded_common_english_word_list(); // lower-case a-z, 2 to 11 letters

// Views into the list text they were built from.
using WordSet = std::unordered_set<std::string_view, TextHash, std::equal_to<>>;

// One entry per non-empty line, trimmed of white space, case kept.
WordSet load_word_set(std::string_view list_text);

// Built on first use and read-only after; callers look words up in lower case.
const WordSet& ENGLISH_WORDS();
const WordSet& COMMON_ENGLISH_WORDS();

}  // namespace quillora
