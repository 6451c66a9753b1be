// Completions of the word being typed: its unfinished Thai tail is looked up
// as a prefix of the dictionary's words, its Latin tail among the common
// English words; the user's own word counts rank first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corrector/dictionary.h"
#include "corrector/word_lists.h"

namespace quillora {

struct WordSuggestion {
  std::string label;   // the whole word as shown: typed, then insert
  std::string typed;   // the typed part that the completion extends, as typed
  std::string insert;  // what is still to be typed

  bool operator==(const WordSuggestion&) const = default;
};

// How often the user typed a word; the suggestion job passes word_count_of.
using WordCountFn = std::function<std::uint32_t(std::string_view word)>;

struct ThaiPrefixEntry {
  std::string_view word;
  std::uint32_t count = 0;   // the dictionary's frequency count
  std::uint32_t length = 0;  // in characters
};

// Every dictionary word once, in byte order.
std::vector<ThaiPrefixEntry> build_thai_prefix_list(const Dictionary& dictionary);
// Every common English word, in byte order.
std::vector<std::string_view> build_english_prefix_list(const WordSet& words);

// The lists over DICTIONARY and COMMON_ENGLISH_WORDS, each built on first use.
const std::vector<ThaiPrefixEntry>& THAI_PREFIX_LIST();
const std::vector<std::string_view>& ENGLISH_PREFIX_LIST();

// Completes over lists of its own; all three are borrowed.
class WordCompleter {
 public:
  WordCompleter(const Dictionary& dictionary, std::span<const ThaiPrefixEntry> thai_words,
                std::span<const std::string_view> english_words)
      : dictionary_(dictionary), thai_words_(thai_words), english_words_(english_words) {}

  std::vector<WordSuggestion> suggest(std::string_view text, const WordCountFn& count_of, std::size_t limit) const;

  const Dictionary& dictionary() const { return dictionary_; }
  std::span<const ThaiPrefixEntry> thai_words() const { return thai_words_; }
  std::span<const std::string_view> english_words() const { return english_words_; }

 private:
  const Dictionary& dictionary_;
  std::span<const ThaiPrefixEntry> thai_words_;
  std::span<const std::string_view> english_words_;
};

// At most `limit` completions of the last white-space-separated word of
// `text`, best first; none for a word typed in the wrong keyboard layout.
std::vector<WordSuggestion> word_suggestions(std::string_view text, const WordCountFn& count_of, std::size_t limit);
std::optional<WordSuggestion> first_suggestion(std::string_view text, const WordCountFn& count_of);

// Builds the dictionaries, the word lists and the word counts ahead of the
// first keystroke. The body of the pre-warm thread that the set-up starts.
void prewarm_suggestions();

}  // namespace quillora
