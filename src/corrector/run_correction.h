// The offline corrector of Thai text. A text is cut into runs of Thai
// characters and runs of everything else; each Thai run is segmented into
// dictionary words by log frequency, the pieces the dictionary does not
// explain (stray characters, unmatched stretches, rare words) are repaired
// against the dictionary within keyboard-aware distance limits, and known
// mistyped word pairs are mended last. Everything else is copied unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "corrector/near_words.h"
#include "corrector/trust.h"

namespace quillora {

struct SegmentCandidate {
  std::string_view text;  // a dictionary word or a spelling of the typo table
  float distance;         // 0.25 for a hit of the typo table
  std::uint32_t count;    // 50000 for a hit of the typo table
  bool operator==(const SegmentCandidate&) const = default;
};

class RunCorrector {
 public:
  // `trust` is over the dictionary of `index`; it also carries the chat-slang flag.
  RunCorrector(const NearWordIndex& index, WordTrust trust) : index_(&index), trust_(trust) {}

  // Corrects every Thai run of the normalised text; the rest stays as it is.
  std::string correct_mixed_text(std::string_view text) const;
  // `run`: one or more characters of U+0E01 to U+0E5B. A run of trusted words
  // is changed only by the typo table and the mistyped pairs, and a corrected
  // run that does not cut into trusted words is dropped for the run as typed.
  std::string correct_thai_run(std::string_view run) const;

  // The best-scored dictionary word within a distance of `word` (2 to 14
  // characters), among the words of one length less to two more with a count
  // of at least `min_count`; the typo table answers first. Without
  // `use_given_limit` the limit goes by the word's length instead of
  // `max_distance`.
  std::optional<SegmentCandidate> best_segment_candidate(std::string_view word,
                                                         bool use_given_limit,
                                                         std::uint32_t min_count,
                                                         float max_distance) const;

 private:
  const NearWordIndex* index_;
  WordTrust trust_;
};

// Over DICTIONARY, TRUST_CACHE and PRESERVE_CHAT_SLANG; the first call builds the dictionary.
const RunCorrector& RUN_CORRECTOR();

std::string correct_mixed_text(std::string_view text);
std::string correct_thai_run(std::string_view run);
std::optional<SegmentCandidate> best_segment_candidate(std::string_view word, bool use_given_limit,
                                                       std::uint32_t min_count, float max_distance);

}  // namespace quillora
