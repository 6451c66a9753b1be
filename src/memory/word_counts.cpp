/*
 * Keeps a map of word counts in memory and mirrors it to a JSON file. record() changes the map
 * under mutex_ and, when a save is due, turns it into text there; save_word_counts() writes that
 * text under save_mutex_ after mutex_ is released, so count_of() does not wait for the write.
 * dirty_ links the two steps: taking the text clears it, a failed write sets it again. The free
 * functions at the end share one process-wide store, and loaded_word_counts tells them whether it
 * exists yet.
 */
#include "memory/word_counts.h"

#include <algorithm>
#include <atomic>
#include <tuple>
#include <vector>

#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "corrector/word_lists.h"
#include "memory/count.h"

namespace quillora {
namespace {

std::optional<std::filesystem::path> word_counts_path(const std::optional<std::filesystem::path>& folder) {
  if (!folder) return std::nullopt;
  return *folder / kWordCountsFile;
}

WordCountMap read_file_counts(const std::optional<std::filesystem::path>& path) {
  if (!path) return {};
  const auto text = read_data_file(*path);
  if (!text) return {};
  auto read = read_word_counts(*text);
  if (read.problem) {
    // The next save writes only what was read, so the file is kept first.
    reject_data_file(*path, path->string() + " is partly invalid (" + *read.problem + "); " +
                                std::to_string(read.counts.size()) + " words are kept");
  }
  // A member is not moved implicitly on return, so without std::move the whole map would be
  // copied.
  return std::move(read.counts);
}

// Set once WORD_COUNTS exists, so the exit flush and the count look-ups can
// leave it uncreated.
std::atomic<WordCounts*> loaded_word_counts{nullptr};

}  // namespace

std::string word_counts_json_text(const WordCountMap& counts) {
  // Written entry by entry, in time linear in the words.
  std::string text = "{";
  for (const auto& [word, count] : counts) {
    // Beyond the opening brace means an entry is already there: {"ab":1 gets its comma before the
    // next word.
    if (text.size() > 1) text += ',';
    text += dump_compact(Json(word));
    text += ':';
    text += std::to_string(count);
  }
  text += '}';
  return text;
}

WordCountsRead read_word_counts(std::string_view text) {
  WordCountsRead read;
  read.problem = read_json_entries(
      text, {},
      [&](const std::string& word, const ParsedJson& value) {
        const auto count = json_count(value);
        if (count) read.counts.insert_or_assign(word, *count);
        return count.has_value();
      },
      "counts");
  return read;
}

// path_ is declared before counts_ in the class, so it is ready when counts_ is read through it;
// swapping them would break this.
WordCounts::WordCounts(std::optional<std::filesystem::path> data_folder, Clock& clock)
    : clock_(clock), path_(word_counts_path(data_folder)), counts_(read_file_counts(path_)) {}

void WordCounts::record(std::string_view word) {
  std::optional<std::string> json;
  {
    const std::lock_guard lock(mutex_);
    const TimePoint now = clock_.now();
    auto found = counts_.find(word);
    if (found == counts_.end()) found = counts_.emplace(std::string(word), 0).first;
    found->second = saturating_increment(found->second);
    if (counts_.size() > kMaxCountedWords) prune_keeping(word);
    dirty_ = true;
    // With a save at 0 s, a word at 29 s only leaves dirty_ set, while one at 30 s writes both.
    if (path_ && (!last_save_ || now - *last_save_ >= kWordCountsSaveInterval)) json = word_counts_json(now);
  }
  save_word_counts(std::move(json));
}

// Needs mutex_ held, more than kMaxCountedWords entries and `kept` among them. With 5003 words,
// excess is 3 and the three lowest of the other 5002 go.
void WordCounts::prune_keeping(std::string_view kept) {
  std::vector<WordCountMap::const_iterator> others;
  others.reserve(counts_.size());
  for (auto it = counts_.cbegin(); it != counts_.cend(); ++it) {
    if (it->first != kept) others.push_back(it);
  }
  // Only the least used have to be found, not the whole order.
  const auto excess = static_cast<std::ptrdiff_t>(counts_.size() - kMaxCountedWords);
  const auto least_used_first = [](WordCountMap::const_iterator a, WordCountMap::const_iterator b) {
    // Equal counts are ordered by the word itself, so the choice does not depend on hash order.
    return std::tie(a->second, a->first) < std::tie(b->second, b->first);
  };
  std::ranges::nth_element(others, others.begin() + excess, least_used_first);
  // Erasing from an unordered_map invalidates only the erased iterator, so the remaining ones stay
  // usable.
  for (auto it = others.begin(); it != others.begin() + excess; ++it) counts_.erase(*it);
}

std::uint32_t WordCounts::count_of(std::string_view word) const {
  const std::lock_guard lock(mutex_);
  const auto found = counts_.find(word);
  return found == counts_.end() ? 0 : found->second;
}

void WordCounts::flush() {
  if (!path_) return;
  std::optional<std::string> json;
  {
    const std::lock_guard lock(mutex_);
    json = word_counts_json(clock_.now());
  }
  save_word_counts(std::move(json));
}

std::size_t WordCounts::size() const {
  const std::lock_guard lock(mutex_);
  return counts_.size();
}

std::optional<std::string> WordCounts::word_counts_json(TimePoint now) {
  if (!dirty_) return std::nullopt;
  // Cleared when the text is taken, not after the write, so a word recorded meanwhile marks the
  // counts changed again.
  dirty_ = false;
  last_save_ = now;
  return word_counts_json_text(counts_);
}

void WordCounts::save_word_counts(std::optional<std::string> json) {
  if (!path_ || !json) return;
  bool written = false;
  {
    const std::lock_guard save_lock(save_mutex_);
    (void)create_private_folder(path_->parent_path());
    written = write_file_atomically(*path_, *json).has_value();
  }
  if (!written) {
    // Taken only after save_mutex_ is released, so the two locks never nest.
    const std::lock_guard lock(mutex_);
    dirty_ = true;
  }
}

WordCounts& WORD_COUNTS() {
  // Never destroyed: threads that outlive the event loop may still count.
  static WordCounts* const counts = [] {
    auto* created = new WordCounts(data_folder(), real_clock());
    // Stored after the constructor has read the file, so other threads see either null or a loaded
    // store.
    loaded_word_counts.store(created);
    return created;
  }();
  return *counts;
}

void load_word_counts() { (void)WORD_COUNTS(); }

// Length is in code points: a single Thai letter is three bytes in UTF-8 but still too short.
bool is_countable_word(std::string_view word) {
  return code_point_count(word) >= 2 && (dict_contains(word) || COMMON_ENGLISH_WORDS().contains(word));
}

void record_typed_word(std::string_view word) {
  if (is_countable_word(word)) WORD_COUNTS().record(word);
}

// Until the store is created, even words already in the file give 0.
std::uint32_t word_count_of(std::string_view word) {
  const WordCounts* counts = loaded_word_counts.load();
  return counts == nullptr ? 0 : counts->count_of(word);
}

void flush_word_counts() {
  if (WordCounts* counts = loaded_word_counts.load()) counts->flush();
}

}  // namespace quillora
