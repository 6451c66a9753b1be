// The Thai dictionary: word counts from the embedded frequency list, raised
// for the standard spellings of everyday loanwords, with the entries grouped
// by length in characters so that searches around a word of n characters only
// visit the buckets near n.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillora {

// Words shorter or longer than this never enter the dictionary.
inline constexpr std::size_t kMinDictWordLength = 2;
inline constexpr std::size_t kMaxDictWordLength = 20;
// Count given to a standard spelling (at least) and to the chat-slang
// variants trusted while chat slang is preserved.
inline constexpr std::uint32_t kStandardSpellingCount = 20000;

struct DictEntry {
  std::string_view word;       // as it stands in the list
  std::u32string_view chars;   // the word's code points
  std::uint32_t count;
};

// std::hash<std::string_view> for maps keyed by strings or views that are
// looked up by view without building a string.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>{}(text);
  }
};

class Dictionary {
 public:
  Dictionary() = default;
  Dictionary(Dictionary&&) noexcept = default;
  Dictionary& operator=(Dictionary&&) noexcept = default;
  Dictionary(const Dictionary&) = delete;
  Dictionary& operator=(const Dictionary&) = delete;

  std::optional<std::uint32_t> count(std::string_view word) const;
  bool contains(std::string_view word) const { return find(word).has_value(); }
  // Number of distinct words.
  std::size_t size() const { return size_; }

  // Every entry, bucket after bucket (shortest words first).
  std::span<const DictEntry> entries() const { return entries_; }
  // The entries of one length in the order they were taken: the frequency
  // list's order, then the standard spellings it lacks. Empty for a length
  // without words.
  std::span<const DictEntry> bucket(std::size_t length) const;
  // Length in characters of the longest word (0 when empty).
  std::size_t max_len() const { return max_len_; }

 private:
  friend Dictionary load_dictionary(std::string_view frequency_list,
                                    std::string_view standard_spellings);

  // The word index: open addressing over entry numbers, built in one
  // allocation. `entry` is the entry number + 1 (0 marks a free slot); `tag`
  // holds high bits of the word's hash to skip most string comparisons.
  struct Slot {
    std::uint32_t entry = 0;
    std::uint32_t tag = 0;
  };
  std::optional<std::size_t> find(std::string_view word) const;
  // A word already present is pointed at the new entry, as a later line wins.
  void index(std::size_t entry);

  // Entries point into the pools; their buffers survive moves.
  std::vector<char> word_pool_;
  std::vector<char32_t> char_pool_;  // bucket after bucket, like the entries
  std::vector<DictEntry> entries_;
  std::vector<std::size_t> bucket_starts_;  // bucket L is [starts[L], starts[L + 1])
  std::vector<Slot> slots_;                 // size a power of two, at most half full
  std::size_t size_ = 0;
  std::size_t max_len_ = 0;
};

// Builds a dictionary from a frequency list (lines of word TAB count) and a
// standard-spellings list (one word a line, "#" comments). Malformed lines are
// skipped; a standard spelling counts at least kStandardSpellingCount and is
// added after the list's words when the list lacks it.
Dictionary load_dictionary(std::string_view frequency_list, std::string_view standard_spellings);
// The same from the embedded lists.
Dictionary load_dictionary();

// The dictionary of the embedded lists, built on first use and read-only after.
const Dictionary& DICTIONARY();

// Byte-exact membership in DICTIONARY.
bool dict_contains(std::string_view word);

}  // namespace quillora
