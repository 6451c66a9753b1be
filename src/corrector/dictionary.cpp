/*
 * Parses two word lists into one table of entries and answers lookups by word and by length.
 * Loading gathers rows as views into the input, copies their text into pools, places the entries
 * by length with a counting sort and hashes each word to its entry number. The pools must have
 * their final size before the first entry is written, because entries are views into them. Lookups
 * afterwards only read.
 */
#include "corrector/dictionary.h"

#include <algorithm>
#include <bit>
#include <charconv>

#include "base/text.h"
#include "corrector/word_lists.h"

namespace quillora {
namespace {

// An unsigned 32-bit decimal number with an optional leading "+", nothing else.
std::optional<std::uint32_t> parse_count(std::string_view field) {
  // "+5" gives 5, while "+", "-5", "12a" and 4294967296, which is one too large, all give nothing.
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  if (field.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return value;
}

// The word still points into the input list, so rows must not outlive loading.
struct Row {
  std::string_view word;
  std::uint32_t count;
  std::size_t length;  // in characters
};

bool has_dictionary_length(std::size_t length) {
  return length >= kMinDictWordLength && length <= kMaxDictWordLength;
}

}  // namespace

std::optional<std::uint32_t> Dictionary::count(std::string_view word) const {
  const auto entry = find(word);
  if (!entry) return std::nullopt;
  return entries_[*entry].count;
}

namespace {
// The low bits of the hash choose the slot, so the high half tells apart words that land close
// together. The shift relies on a 64-bit size_t.
std::uint32_t tag_of(std::size_t hash) { return static_cast<std::uint32_t>(hash >> 32); }
}  // namespace

std::optional<std::size_t> Dictionary::find(std::string_view word) const {
  // A default-constructed dictionary has no slots, and the mask below would wrap around.
  if (slots_.empty()) return std::nullopt;
  const std::size_t hash = TextHash{}(word);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    // Probing ends at the first free slot. The table is at most half full, so there is one to
    // reach.
    if (slot.entry == 0) return std::nullopt;
    if (slot.tag == tag_of(hash) && entries_[slot.entry - 1].word == word) return slot.entry - 1;
  }
}

// Needs slots_ at its final size and the entry already written. A repeated word redirects its slot
// without raising size_, so entries() can be longer than size().
void Dictionary::index(std::size_t entry) {
  const std::string_view word = entries_[entry].word;
  const std::size_t hash = TextHash{}(word);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.entry == 0) {
      slot = Slot{static_cast<std::uint32_t>(entry + 1), tag_of(hash)};
      ++size_;
      return;
    }
    if (slot.tag == tag_of(hash) && entries_[slot.entry - 1].word == word) {
      slot.entry = static_cast<std::uint32_t>(entry + 1);
      return;
    }
  }
}

std::span<const DictEntry> Dictionary::bucket(std::size_t length) const {
  // The table has 22 starts, so length 20 reads starts 20 and 21, and longer lengths are empty.
  if (length + 1 >= bucket_starts_.size()) return {};
  return std::span(entries_).subspan(bucket_starts_[length],
                                     bucket_starts_[length + 1] - bucket_starts_[length]);
}

Dictionary load_dictionary(std::string_view frequency_list, std::string_view standard_spellings) {
  std::vector<std::string_view> standard_words;
  for_each_line(standard_spellings, [&](std::string_view line) {
    line = trim(line);
    if (!line.empty() && line.front() != '#') standard_words.push_back(line);
  });
  std::unordered_map<std::string_view, std::size_t, TextHash, std::equal_to<>> standard_index;
  for (std::size_t i = 0; i < standard_words.size(); ++i) {
    standard_index.try_emplace(standard_words[i], i);
  }
  std::vector<bool> standard_listed(standard_words.size(), false);

  // The words taken, in order: the list's, then the standard spellings it lacks.
  std::vector<Row> rows;
  rows.reserve(static_cast<std::size_t>(std::ranges::count(frequency_list, '\n')) + 1 +
               standard_words.size());
  for_each_line(frequency_list, [&](std::string_view line) {
    const auto tab = line.find('\t');
    if (tab == std::string_view::npos) return;
    std::string_view count_field = line.substr(tab + 1);
    // Columns after the count are ignored; without a second tab the whole rest is the count.
    count_field = count_field.substr(0, count_field.find('\t'));
    auto count = parse_count(count_field);
    if (!count) return;
    const std::string_view word = line.substr(0, tab);
    if (const auto standard = standard_index.find(word); standard != standard_index.end()) {
      standard_listed[standard->second] = true;
      // A count of 500 rises to 20000, while 35000 stays.
      count = std::max(*count, kStandardSpellingCount);
    }
    // Measured in characters, since a Thai letter takes three bytes in UTF-8.
    const std::size_t length = code_point_count(word);
    if (has_dictionary_length(length)) rows.push_back(Row{word, *count, length});
  });
  for (std::size_t i = 0; i < standard_words.size(); ++i) {
    const std::size_t length = code_point_count(standard_words[i]);
    if (!standard_listed[i] && has_dictionary_length(length)) {
      rows.push_back(Row{standard_words[i], kStandardSpellingCount, length});
    }
  }

  Dictionary dict;
  // One pool of "word\n" pieces, decoded in one go: a line feed ends any
  // broken sequence, so every word decodes as it would on its own.
  std::size_t pool_size = 0;
  for (const Row& row : rows) pool_size += row.word.size() + 1;
  dict.word_pool_.reserve(pool_size);
  for (const Row& row : rows) {
    dict.word_pool_.insert(dict.word_pool_.end(), row.word.begin(), row.word.end());
    dict.word_pool_.push_back('\n');
  }
  const std::u32string decoded =
      to_code_points(std::string_view(dict.word_pool_.data(), dict.word_pool_.size()));

  // Entries and characters bucket after bucket, so that a bucket scan reads
  // contiguous memory.
  std::vector<std::size_t> next_entry(kMaxDictWordLength + 2, 0);
  std::vector<std::size_t> next_char(kMaxDictWordLength + 2, 0);
  for (const Row& row : rows) {
    // Counted one place up, so that the running sums below give where each length starts. Two
    // words of length 2 and one of length 3 give entry starts 0 and 2, and character starts 0 and
    // 4.
    ++next_entry[row.length + 1];
    next_char[row.length + 1] += row.length;
    dict.max_len_ = std::max(dict.max_len_, row.length);
  }
  for (std::size_t length = 1; length < next_entry.size(); ++length) {
    next_entry[length] += next_entry[length - 1];
    next_char[length] += next_char[length - 1];
  }
  // Copied before the loop below advances next_entry past the entries it places.
  dict.bucket_starts_ = next_entry;
  dict.entries_.resize(rows.size());
  // The decoded text holds one line feed per row, which the pool leaves out.
  dict.char_pool_.resize(decoded.size() - rows.size());
  // 50000 rows give 131072 slots. The floor of 16 leaves free slots even in an empty dictionary.
  dict.slots_.resize(std::bit_ceil(std::max<std::size_t>(16, 2 * rows.size())));

  std::size_t word_at = 0;
  std::size_t decoded_at = 0;
  for (const Row& row : rows) {
    // Taking rows in order keeps the list order within a bucket, and lets a later duplicate win in
    // the index.
    const std::size_t slot = next_entry[row.length]++;
    char32_t* chars = dict.char_pool_.data() + next_char[row.length];
    next_char[row.length] += row.length;
    std::copy_n(decoded.begin() + static_cast<std::ptrdiff_t>(decoded_at), row.length, chars);
    decoded_at += row.length + 1;

    // Points into the dictionary's own pool, not the input, so the lists may go away after
    // loading.
    const std::string_view word(dict.word_pool_.data() + word_at, row.word.size());
    word_at += row.word.size() + 1;
    dict.entries_[slot] = DictEntry{word, std::u32string_view(chars, row.length), row.count};
    dict.index(slot);
  }
  // Moving a vector hands over its buffer, so the views in the entries stay valid.
  return dict;
}

Dictionary load_dictionary() {
  return load_dictionary(embedded_thai_frequency_list(), embedded_standard_spellings_list());
}

const Dictionary& DICTIONARY() {
  // Initialised once, even when several threads make the first call together.
  static const Dictionary dictionary = load_dictionary();
  return dictionary;
}

bool dict_contains(std::string_view word) { return DICTIONARY().contains(word); }

}  // namespace quillora
