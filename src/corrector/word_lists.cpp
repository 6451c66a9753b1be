/*
 * Hands out the embedded list texts and turns the two English ones into word sets, each built
 * once, on its first use.
 */
#include "corrector/word_lists.h"

#include <algorithm>

#include "base/text.h"
#include "embedded/common_english_word_list.h"
#include "embedded/english_word_list.h"
#include "embedded/standard_spellings_list.h"
#include "embedded/thai_frequency_list.h"

namespace quillora {

std::string_view embedded_thai_frequency_list() { return embedded::thai_frequency_list(); }
std::string_view embedded_standard_spellings_list() { return embedded::standard_spellings_list(); }
std::string_view embedded_english_word_list() { return embedded::english_word_list(); }
std::string_view embedded_common_english_word_list() {
  return embedded::common_english_word_list();
}

WordSet load_word_set(std::string_view list_text) {
  WordSet words;
  // Line feeds plus one for a last line without its own: "a\nb" reserves room for two. Blank or
  // repeated lines only make this too high, so the set need not rehash while filling.
  words.reserve(static_cast<std::size_t>(std::ranges::count(list_text, '\n')) + 1);
  for_each_line(list_text, [&](std::string_view line) {
    const std::string_view word = trim(line);
    // Trimming first lets a line of white space count as empty; a repeated word keeps its first
    // entry.
    if (!word.empty()) words.insert(word);
  });
  return words;
}

const WordSet& ENGLISH_WORDS() {
  // Initialisation of a local static runs once even when threads race to it.
  static const WordSet words = load_word_set(embedded_english_word_list());
  return words;
}

const WordSet& COMMON_ENGLISH_WORDS() {
  static const WordSet words = load_word_set(embedded_common_english_word_list());
  return words;
}

}  // namespace quillora
