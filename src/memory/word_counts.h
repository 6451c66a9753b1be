// How often the user finished each known word, so that completions can put
// the user's own words first. At most 5000 words; written to
// word_counts.json at most every 30 seconds while the user types, and once
// more at exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "corrector/dictionary.h"
#include "runtime/clock.h"

namespace quillora {

inline constexpr std::string_view kWordCountsFile = "word_counts.json";
inline constexpr std::size_t kMaxCountedWords = 5000;
inline constexpr Duration kWordCountsSaveInterval = std::chrono::seconds(30);

using WordCountMap = std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>>;

// The file's compact text, {"word":3,...}.
std::string word_counts_json_text(const WordCountMap& counts);
// What a file's text gave: every word whose count could be read, and, when
// some could not (a count that is not an integer from 0 to 2^32 - 1, a text
// cut short or broken midway), why.
struct WordCountsRead {
  WordCountMap counts;
  std::optional<std::string> problem;
};
WordCountsRead read_word_counts(std::string_view text);

class WordCounts {
 public:
  // Reads word_counts.json from the data folder once; without a folder the
  // counts live in memory only. Time for the save throttle comes from `clock`.
  WordCounts(std::optional<std::filesystem::path> data_folder, Clock& clock);
  WordCounts(const WordCounts&) = delete;
  WordCounts& operator=(const WordCounts&) = delete;

  // Counts one use of a word, whatever it is (callers decide which words
  // count). Past 5000 words the least used go, never this one. Writes the
  // file when it was never written or the last write is 30 s or more ago.
  void record(std::string_view word);
  // 0 for a word never counted.
  std::uint32_t count_of(std::string_view word) const;
  // Writes the counts if they changed since the last write.
  void flush();

  std::size_t size() const;

 private:
  // With the store's lock held: the text to write when the counts changed
  // since the last one was taken; marks them written as of `now`.
  std::optional<std::string> word_counts_json(TimePoint now);
  // Without the store's lock. A failed write marks the counts changed again,
  // so they are written by the next save or at exit.
  void save_word_counts(std::optional<std::string> json);
  void prune_keeping(std::string_view kept);

  Clock& clock_;
  const std::optional<std::filesystem::path> path_;

  mutable std::mutex mutex_;  // the store: counts_, last_save_, dirty_
  WordCountMap counts_;
  std::optional<TimePoint> last_save_;
  bool dirty_ = false;

  // Only serialises writes of the file; never held with mutex_.
  std::mutex save_mutex_;
};

// The counts of the process, read from the data folder on first use.
WordCounts& WORD_COUNTS();

// Whether a finished word is counted: two or more characters, and a Thai
// dictionary word or a common English word exactly as typed.
bool is_countable_word(std::string_view word);

// Counts a finished word in WORD_COUNTS when it is countable.
void record_typed_word(std::string_view word);
// The word's count; 0 when WORD_COUNTS has not been created (this never
// creates it).
std::uint32_t word_count_of(std::string_view word);
// The exit flush: writes WORD_COUNTS if it was created and changed since
// its last write; never creates it.
void flush_word_counts();
// Creates WORD_COUNTS when it does not exist yet.
void load_word_counts();

}  // namespace quillora
