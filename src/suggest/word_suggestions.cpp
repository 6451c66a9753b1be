#include "suggest/word_suggestions.h"

#include <algorithm>
#include <tuple>

#include "base/text.h"
#include "corrector/char_class.h"
#include "corrector/char_spans.h"
#include "corrector/layout.h"
#include "memory/word_counts.h"

namespace quillora {
namespace {

constexpr std::size_t kMinThaiPrefix = 2;
constexpr std::size_t kMaxThaiPrefix = 12;
constexpr std::size_t kMinLatinTail = 2;
// A completion must add at least this many characters to a Latin tail, and
// to a Thai prefix unless it is much more frequent than the prefix itself.
constexpr std::size_t kMinAddedChars = 2;

WordSuggestion make_suggestion(std::string_view typed, std::string_view word) {
  // `word` begins with `typed` byte for byte, up to ASCII case in the Latin path.
  std::string insert(word.substr(typed.size()));
  return WordSuggestion{std::string(typed) + insert, std::string(typed), std::move(insert)};
}

// Starts of the segments of a Thai tail, cut greedily from the left into the
// longest dictionary words; a run of unknown characters is one segment.
std::vector<std::size_t> segment_starts(const Dictionary& dictionary, const CharSpans& tail) {
  const std::size_t n = tail.size();
  std::vector<std::size_t> starts;
  bool in_unknown_run = false;
  std::size_t j = 0;
  while (j < n) {
    std::size_t length = std::min(n - j, kMaxDictWordLength);
    while (length > 0 && !dictionary.contains(tail.text(j, j + length))) --length;
    if (length == 0) {
      if (!in_unknown_run) starts.push_back(j);
      in_unknown_run = true;
      ++j;
    } else {
      starts.push_back(j);
      in_unknown_run = false;
      j += length;
    }
  }
  return starts;
}

std::vector<WordSuggestion> thai_suggestions(const Dictionary& dictionary, std::span<const ThaiPrefixEntry> words,
                                             std::string_view tail_text, const WordCountFn& count_of,
                                             std::size_t limit) {
  const CharSpans tail(tail_text);
  const std::size_t n = tail.size();
  const std::vector<std::size_t> starts = segment_starts(dictionary, tail);

  // The last two segments together, else the last one alone.
  std::vector<std::size_t> tried;
  if (starts.size() >= 2) tried.push_back(starts[starts.size() - 2]);
  tried.push_back(starts.back());

  for (const std::size_t start : tried) {
    const std::size_t prefix_length = n - start;
    if (prefix_length < kMinThaiPrefix || prefix_length > kMaxThaiPrefix) continue;
    const std::string_view prefix = tail.text(start, n);
    const auto first = std::ranges::lower_bound(words, prefix, {}, &ThaiPrefixEntry::word);
    const auto last = std::find_if(first, words.end(), [&](const ThaiPrefixEntry& e) { return !e.word.starts_with(prefix); });
    if (first == last) continue;

    // The prefix sorts before every longer word it begins.
    const bool prefix_is_word = first->word == prefix;
    const std::uint64_t exact = prefix_is_word ? first->count : 0;
    struct Kept {
      const ThaiPrefixEntry* entry;
      std::uint64_t score;
    };
    std::vector<Kept> kept;
    for (auto it = first; it != last; ++it) {
      const std::uint64_t count = it->count;
      const bool long_enough = it->length >= prefix_length + kMinAddedChars ||
                               (it->length == prefix_length + 1 && (!prefix_is_word || count >= 2 * exact));
      if (!long_enough) continue;
      const std::uint64_t uses = count_of(it->word);
      // Rarer than 40 % of the complete word: only a word the user typed.
      if (prefix_is_word && 5 * count < 2 * exact && uses == 0) continue;
      kept.push_back({&*it, uses * 1000 + count});
    }
    // Score first; equal scores by frequency, then by bytes.
    const auto better = [](const Kept& a, const Kept& b) {
      return std::tuple(b.score, b.entry->count, a.entry->word) < std::tuple(a.score, a.entry->count, b.entry->word);
    };
    const std::size_t shown = std::min(limit, kept.size());
    std::ranges::partial_sort(kept, kept.begin() + static_cast<std::ptrdiff_t>(shown), better);
    std::vector<WordSuggestion> suggestions;
    for (std::size_t i = 0; i < shown; ++i) suggestions.push_back(make_suggestion(prefix, kept[i].entry->word));
    return suggestions;
  }
  return {};
}

std::vector<WordSuggestion> latin_suggestions(std::span<const std::string_view> words, std::string_view tail,
                                              const WordCountFn& count_of, std::size_t limit) {
  if (tail.size() < kMinLatinTail) return {};
  const std::string key = ascii_lower(tail);
  const auto first = std::ranges::lower_bound(words, std::string_view(key));
  struct Kept {
    std::string_view word;
    std::uint32_t uses;
  };
  std::vector<Kept> kept;
  for (auto it = first; it != words.end() && it->starts_with(key); ++it) {
    if (it->size() >= tail.size() + kMinAddedChars) kept.push_back({*it, count_of(*it)});
  }
  // The user's counts first; equal counts the shorter word, then by bytes.
  const auto better = [](const Kept& a, const Kept& b) {
    return std::tuple(b.uses, a.word.size(), a.word) < std::tuple(a.uses, b.word.size(), b.word);
  };
  const std::size_t shown = std::min(limit, kept.size());
  std::ranges::partial_sort(kept, kept.begin() + static_cast<std::ptrdiff_t>(shown), better);
  std::vector<WordSuggestion> suggestions;
  for (std::size_t i = 0; i < shown; ++i) suggestions.push_back(make_suggestion(tail, kept[i].word));
  return suggestions;
}

// The end of `token` whose characters all pass `in_tail`, as UTF-8.
template <typename InTail>
std::string tail_of(std::u32string_view token, InTail in_tail) {
  return to_utf8(std::u32string_view(std::find_if_not(token.rbegin(), token.rend(), in_tail).base(), token.end()));
}

// Reaches the lists only on the path that needs them, so each is built on
// its first use.
struct ProcessLists {
  const Dictionary& dictionary() const { return DICTIONARY(); }
  std::span<const ThaiPrefixEntry> thai_words() const { return THAI_PREFIX_LIST(); }
  std::span<const std::string_view> english_words() const { return ENGLISH_PREFIX_LIST(); }
};

template <typename Lists>
std::vector<WordSuggestion> complete(const Lists& lists, std::string_view text, const WordCountFn& count_of,
                                     std::size_t limit) {
  const std::u32string chars = to_code_points(text);
  const auto tokens = white_space_tokens(chars);
  if (tokens.empty()) return {};
  const std::u32string_view token = tokens.back();
  if (detect_layout(to_utf8(token))) return {};

  if (is_thai_char(token.back())) {
    return thai_suggestions(lists.dictionary(), lists.thai_words(), tail_of(token, is_thai_char), count_of, limit);
  }
  if (is_ascii_letter(token.back())) {
    return latin_suggestions(lists.english_words(), tail_of(token, is_ascii_letter), count_of, limit);
  }
  return {};
}

}  // namespace

std::vector<ThaiPrefixEntry> build_thai_prefix_list(const Dictionary& dictionary) {
  std::vector<ThaiPrefixEntry> list;
  list.reserve(dictionary.size());
  // A word listed twice stands once, with the count the dictionary gives it.
  for (const DictEntry& entry : dictionary.entries()) {
    list.push_back({entry.word, *dictionary.count(entry.word), static_cast<std::uint32_t>(entry.chars.size())});
  }
  std::ranges::sort(list, {}, &ThaiPrefixEntry::word);
  const auto duplicates = std::ranges::unique(list, {}, &ThaiPrefixEntry::word);
  list.erase(duplicates.begin(), duplicates.end());
  return list;
}

std::vector<std::string_view> build_english_prefix_list(const WordSet& words) {
  std::vector<std::string_view> list(words.begin(), words.end());
  std::ranges::sort(list);
  return list;
}

const std::vector<ThaiPrefixEntry>& THAI_PREFIX_LIST() {
  static const std::vector<ThaiPrefixEntry> list = build_thai_prefix_list(DICTIONARY());
  return list;
}

const std::vector<std::string_view>& ENGLISH_PREFIX_LIST() {
  static const std::vector<std::string_view> list = build_english_prefix_list(COMMON_ENGLISH_WORDS());
  return list;
}

std::vector<WordSuggestion> WordCompleter::suggest(std::string_view text, const WordCountFn& count_of,
                                                   std::size_t limit) const {
  return complete(*this, text, count_of, limit);
}

std::vector<WordSuggestion> word_suggestions(std::string_view text, const WordCountFn& count_of, std::size_t limit) {
  return complete(ProcessLists{}, text, count_of, limit);
}

std::optional<WordSuggestion> first_suggestion(std::string_view text, const WordCountFn& count_of) {
  auto suggestions = word_suggestions(text, count_of, 1);
  if (suggestions.empty()) return std::nullopt;
  return std::move(suggestions.front());
}

void prewarm_suggestions() {
  load_word_counts();
  const WordCountFn never_typed = [](std::string_view) -> std::uint32_t { return 0; };
  (void)first_suggestion("กา", never_typed);  // the Thai dictionary and its prefix list
  (void)first_suggestion("th", never_typed);  // the English lists
}

}  // namespace quillora
