// Spelling candidates for a typed Thai word that does not cut into trusted
// words: short ranked lists of what the user may have meant, for an AI to
// choose from. Lower scores are better throughout.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "corrector/near_words.h"
#include "corrector/trust.h"

namespace quillora {

struct ScoredCandidate {
  std::string_view text;  // a dictionary word or a spelling of the typo table
  float score;
  bool operator==(const ScoredCandidate&) const = default;
};

// The dictionary words near typed words, remembered: the same words and
// stretches come up again keystroke after keystroke. Bounded: when the current
// generation is full it replaces the previous one, so the words in use stay.
// Safe to share between threads.
class EditCandidateCache {
 public:
  using Words = std::shared_ptr<const std::vector<ScoredCandidate>>;
  static constexpr std::size_t kGenerationSize = 1024;

  Words find(std::string_view word);
  void store(std::string_view word, Words words);

 private:
  using Map = std::unordered_map<std::string, Words, TextHash, std::equal_to<>>;
  // Gives the dropped generation back, to be freed after the lock is released.
  Map insert_locked(std::string_view word, Words words);

  std::mutex mutex_;
  Map current_;
  Map previous_;
};

class CandidateSearch {
 public:
  // `trust` and `index` are over the same dictionary.
  CandidateSearch(const WordTrust& trust, const NearWordIndex& index)
      : trust_(trust), index_(&index) {}
  CandidateSearch(const CandidateSearch&) = delete;
  CandidateSearch& operator=(const CandidateSearch&) = delete;

  // The typo table's fix at −10, then the dictionary words of count 3 or more
  // (the word itself left out) within a distance that goes by the word's
  // length, for words of 2 to 14 characters; unsorted, in dictionary order.
  std::vector<ScoredCandidate> edit_candidates(std::string_view word) const;

  // Up to 6 repairs of a word that is mostly right, best first: the whole
  // normalised word replaced, or one stretch of 2 to 10 characters between
  // parts that cut into trusted words. Each cuts into trusted words; the word
  // as typed is never among them.
  std::vector<std::string> split_candidates(std::string_view word) const;

  // Up to 6 cuts of a longer text (4 to 40 characters once normalised) into
  // trusted words with one to three stretches repaired, best first, found by a
  // beam search. Each cuts into trusted words; the text as typed is never
  // among them.
  std::vector<std::string> segment_candidates(std::string_view word) const;

 private:
  struct EditCandidates {
    std::optional<ScoredCandidate> typo_fix;
    EditCandidateCache::Words words;  // never null
    template <typename Visit>
    void for_each(Visit&& visit) const {
      if (typo_fix) visit(*typo_fix);
      for (const ScoredCandidate& candidate : *words) visit(candidate);
    }
  };
  EditCandidates find_edit_candidates(std::string_view word) const;
  std::vector<ScoredCandidate> dictionary_candidates(std::string_view word) const;
  // The best 4 trusted repairs of a stretch.
  std::vector<ScoredCandidate> repairs_of(std::string_view span) const;

  WordTrust trust_;
  const NearWordIndex* index_;
  mutable EditCandidateCache cache_;
};

// Over DICTIONARY, TRUST_CACHE and PRESERVE_CHAT_SLANG; built on first use.
const CandidateSearch& CANDIDATE_SEARCH();

std::vector<ScoredCandidate> edit_candidates(std::string_view word);
std::vector<std::string> split_candidates(std::string_view word);
std::vector<std::string> segment_candidates(std::string_view word);

}  // namespace quillora
