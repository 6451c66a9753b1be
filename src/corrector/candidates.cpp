/*
 * Turns a typed word into ranked replacements by editing the whole word, one stretch inside it, or
 * several stretches along it. The three searches share one lookup, which joins the typo table's
 * fix with nearby dictionary words and remembers only the latter in a cache guarded by a mutex.
 * Results are sorted by score before the final trust filter, so that costly tests mostly fall on
 * the best few. Candidate texts are views; the split and segment searches copy them into strings
 * of their own.
 */
#include "corrector/candidates.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "base/text.h"
#include "corrector/char_spans.h"
#include "corrector/normalize.h"
#include "corrector/segment.h"
#include "corrector/thai_chars.h"
#include "corrector/typo_tables.h"

namespace quillora {
namespace {

constexpr float kTypoTableScore = -10.0f;
constexpr std::uint32_t kEditMinCount = 3;
constexpr std::size_t kEditMinLength = 2;
constexpr std::size_t kEditMaxLength = 14;

constexpr std::size_t kMaxCandidates = 6;
// The normalised word itself, when it cuts into trusted words, beats any repair.
constexpr float kNormalizedScore = -20.0f;
constexpr std::size_t kStretchMinLength = 2;
constexpr std::size_t kStretchMaxLength = 10;

constexpr std::size_t kSegmentMinLength = 4;
constexpr std::size_t kSegmentMaxLength = 40;
// With 8 paths and 4 repairs, one stretch adds at most 32 repaired paths to the beam at its end.
constexpr std::size_t kBeamWidth = 8;
constexpr std::size_t kMaxRepairs = 3;
constexpr std::size_t kRepairsPerStretch = 4;
constexpr float kRepairCost = 0.3f;

float edit_limit(std::size_t length) {
  if (length < 4) return 1.25f;
  if (length < 7) return 1.65f;
  return 2.2f;
}

// IEEE 754 totalOrder of 32-bit floats as an integer order.
std::int32_t total_order_key(float score) {
  const auto bits = std::bit_cast<std::int32_t>(score);
  // For a negative score the shift gives all ones, so every bit but the sign is flipped and a
  // larger magnitude yields a smaller key: -20 sorts before -10. Positive scores keep their bits.
  // Even a NaN gets a fixed place, which the sort needs for a consistent order.
  return bits ^ ((bits >> 31) & 0x7FFFFFFF);
}

// Stable, so that equal scores keep the order in which they were generated.
template <typename Range>
void sort_by_score(Range& items) {
  std::ranges::stable_sort(items, {}, [](const auto& item) { return total_order_key(item.score); });
}

// Owns its text, since a candidate may be glued together from a prefix, a repair and a suffix.
struct SplitCandidate {
  std::string text;
  float score;
  bool cuts;  // already known to cut into trusted words
};

struct SegmentPath {
  std::string text;
  float score;
  std::size_t edits;  // repaired stretches
};

std::string extended(const std::string& text, std::string_view tail) {
  std::string longer;
  longer.reserve(text.size() + tail.size());
  return longer.append(text).append(tail);
}

bool contains_text(const std::vector<std::string>& texts, const std::string& text) {
  return std::ranges::find(texts, text) != texts.end();
}

}  // namespace

// A hit in the older generation is copied into the current one, so a word still in use survives
// the next rotation. Null means the word is in neither.
EditCandidateCache::Words EditCandidateCache::find(std::string_view word) {
  // Declared before the lock, hence destroyed after it: freeing up to a whole generation does not
  // hold up other threads.
  Map dropped;
  const std::lock_guard lock(mutex_);
  if (const auto hit = current_.find(word); hit != current_.end()) return hit->second;
  const auto old = previous_.find(word);
  if (old == previous_.end()) return nullptr;
  Words words = old->second;
  dropped = insert_locked(word, words);
  return words;
}

void EditCandidateCache::store(std::string_view word, Words words) {
  Map dropped;
  const std::lock_guard lock(mutex_);
  dropped = insert_locked(word, std::move(words));
}

// The caller holds mutex_. With 1024 entries in current_, that map becomes previous_, the old
// previous_ is returned and current_ starts empty, so the cache holds at most 2048 entries.
EditCandidateCache::Map EditCandidateCache::insert_locked(std::string_view word, Words words) {
  Map dropped;
  if (current_.size() >= kGenerationSize) {
    dropped = std::exchange(previous_, std::exchange(current_, {}));
  }
  current_.insert_or_assign(std::string(word), std::move(words));
  return dropped;
}

// Needs a word of at least 2 characters, or n - 2 would wrap around; find_edit_candidates checks
// this first. For 5 characters it asks for words of 3 to 7 within 1.65, for 2 characters words of
// 2 to 4.
std::vector<ScoredCandidate> CandidateSearch::dictionary_candidates(std::string_view word) const {
  const std::u32string chars = to_code_points(word);
  const std::size_t n = chars.size();
  std::vector<ScoredCandidate> found;
  index_->for_each_within(chars, std::max(kEditMinLength, n - 2),
                          std::min(index_->dictionary().max_len(), n + 2), kEditMinCount,
                          edit_limit(n), [&](const NearWord& near, float distance) {
                            if (near.word != word) {
                              found.push_back(ScoredCandidate{near.word, distance + near.bonus});
                            }
                          });
  return found;
}

CandidateSearch::EditCandidates CandidateSearch::find_edit_candidates(std::string_view word) const {
  EditCandidates candidates;
  // Looked up afresh on each call and kept out of the cache, because the answer depends on the
  // chat-slang setting. It also applies to words outside the length range below.
  if (const auto fix = common_typo_fix(word, trust_.preserve_chat_slang())) {
    candidates.typo_fix = ScoredCandidate{*fix, kTypoTableScore};
  }
  const std::size_t n = code_point_count(word);
  if (n < kEditMinLength || n > kEditMaxLength) {
    // One shared empty list keeps the pointer non-null, as for_each dereferences it unchecked.
    static const EditCandidateCache::Words kNone =
        std::make_shared<const std::vector<ScoredCandidate>>();
    candidates.words = kNone;
    return candidates;
  }
  candidates.words = cache_.find(word);
  // The lock is not held during the search. Two threads missing the same word may both compute it,
  // and the later store simply replaces the earlier one.
  if (!candidates.words) {
    candidates.words =
        std::make_shared<const std::vector<ScoredCandidate>>(dictionary_candidates(word));
    cache_.store(word, candidates.words);
  }
  return candidates;
}

std::vector<ScoredCandidate> CandidateSearch::edit_candidates(std::string_view word) const {
  std::vector<ScoredCandidate> list;
  find_edit_candidates(word).for_each([&](const ScoredCandidate& c) { list.push_back(c); });
  return list;
}

std::vector<std::string> CandidateSearch::split_candidates(std::string_view word) const {
  const std::string norm = normalize_thai(word);
  std::vector<SplitCandidate> list;
  find_edit_candidates(norm).for_each([&](const ScoredCandidate& c) {
    list.push_back(SplitCandidate{std::string(c.text), c.score, false});
  });
  // At -20 this sorts ahead of a table fix at -10. When normalising changed nothing, the text is
  // the typed word itself and no candidate.
  if (norm != word && can_segment(trust_, norm)) {
    list.push_back(SplitCandidate{norm, kNormalizedScore, true});
  }

  // Replace one stretch that lies between a part that cuts and a part that
  // cuts; the whole word was handled above.
  const CharSpans spans(norm);
  const std::size_t n = spans.size();
  const SegmentationReach reach = segmentation_reach(trust_, spans.chars());
  for (std::size_t i = 0; i + kStretchMinLength <= n; ++i) {
    if (!reach.forward[i]) continue;
    for (std::size_t s = i + kStretchMinLength; s <= std::min(n, i + kStretchMaxLength); ++s) {
      // Checking both sides first avoids looking up stretches whose surroundings could not cut
      // anyway.
      if ((i == 0 && s == n) || !reach.backward[s]) continue;
      const std::string_view prefix = spans.text(0, i);
      const std::string_view suffix = spans.text(s, n);
      find_edit_candidates(spans.text(i, s)).for_each([&](const ScoredCandidate& c) {
        std::string candidate;
        candidate.reserve(prefix.size() + c.text.size() + suffix.size());
        candidate.append(prefix).append(c.text).append(suffix);
        // A near word needs only a count of 3, which does not make it trusted, so the joined text
        // is tested as a whole.
        if (can_segment(trust_, candidate)) {
          list.push_back(SplitCandidate{std::move(candidate), c.score, true});
        }
      });
    }
  }

  sort_by_score(list);
  std::vector<std::string> kept;
  for (const SplitCandidate& candidate : list) {
    // The list is sorted, so the first of several equal texts carries the best score. The
    // comparison is with the word as typed, not its normalised form.
    if (candidate.text == word || contains_text(kept, candidate.text)) continue;
    // Whole-word replacements are tested only here, and no more once six are kept.
    if (!candidate.cuts && !can_segment(trust_, candidate.text)) continue;
    kept.push_back(candidate.text);
    if (kept.size() == kMaxCandidates) break;
  }
  return kept;
}

std::vector<ScoredCandidate> CandidateSearch::repairs_of(std::string_view span) const {
  std::vector<ScoredCandidate> all = edit_candidates(span);
  sort_by_score(all);
  // Sorting before filtering keeps the same order and asks the trust test
  // only about the best few.
  std::vector<ScoredCandidate> repairs;
  for (const ScoredCandidate& candidate : all) {
    if (!trust_.is_trusted_word(candidate.text)) continue;
    repairs.push_back(candidate);
    if (repairs.size() == kRepairsPerStretch) break;
  }
  return repairs;
}

std::vector<std::string> CandidateSearch::segment_candidates(std::string_view word) const {
  const CharSpans spans(normalize_thai(word));
  const std::size_t n = spans.size();
  if (n < kSegmentMinLength || n > kSegmentMaxLength) return {};
  const std::size_t max_len = trust_.dictionary().max_len();

  // beams[p]: the ways found to cut the first p characters. Each stretch
  // (p, e) is visited once; texts seen before come from the candidate cache.
  std::vector<std::vector<SegmentPath>> beams(n + 1);
  beams[0].push_back(SegmentPath{"", 0.0f, 0});
  // Stretches run forward, so beams[p] is complete when p is reached, and pushing to beams[e] with
  // e > p never touches the beam being read.
  for (std::size_t p = 0; p < n; ++p) {
    std::vector<SegmentPath>& beam = beams[p];
    if (beam.empty()) continue;
    if (beam.size() > 1) {
      sort_by_score(beam);
      if (beam.size() > kBeamWidth) beam.resize(kBeamWidth);
    }
    // Once each path has used its three repairs, the lookup for a stretch would be wasted.
    const bool can_take_repair = std::ranges::any_of(
        beam, [](const SegmentPath& path) { return path.edits < kMaxRepairs; });
    for (std::size_t e = p + 1; e <= std::min(n, p + max_len); ++e) {
      const std::string_view span = spans.text(p, e);
      const std::size_t length = e - p;
      // Dictionary words have at least 2 characters, so the repetition mark is the one single
      // character accepted as a piece.
      const bool known = length == 1 ? spans.chars()[p] == kRepetitionMark
                                     : trust_.is_trusted_word(span);
      if (known) {
        for (const SegmentPath& path : beam) {
          beams[e].push_back(SegmentPath{extended(path.text, span), path.score, path.edits});
        }
      }
      if (length < kStretchMinLength || length > kStretchMaxLength || !can_take_repair) continue;
      const std::vector<ScoredCandidate> repairs = repairs_of(span);
      for (const SegmentPath& path : beam) {
        if (path.edits >= kMaxRepairs) continue;
        for (const ScoredCandidate& repair : repairs) {
          // The extra 0.3 per repair favours fewer repairs: one of 0.9 ends at 1.2 and beats two
          // of 0.35, which end at 1.3.
          beams[e].push_back(SegmentPath{extended(path.text, repair.text),
                                         path.score + repair.score + kRepairCost, path.edits + 1});
        }
      }
    }
  }

  // The loop stops before n, so this beam was never trimmed to eight paths and is sorted in full.
  std::vector<SegmentPath>& ends = beams[n];
  sort_by_score(ends);
  std::vector<std::string> kept;
  for (const SegmentPath& path : ends) {
    // A path without edits only spells the normalised input again.
    if (path.edits == 0 || contains_text(kept, path.text)) continue;
    kept.push_back(path.text);
    if (kept.size() == kMaxCandidates) break;
  }
  // The limit applies before this last filter, so fewer may come back.
  std::erase_if(kept, [&](const std::string& text) {
    // A repair can undo what normalising changed and so arrive back at the typed word.
    return text == word || !can_segment(trust_, text);
  });
  return kept;
}

const CandidateSearch& CANDIDATE_SEARCH() {
  static const CandidateSearch search(word_trust(), NEAR_WORD_INDEX());
  return search;
}

std::vector<ScoredCandidate> edit_candidates(std::string_view word) {
  return CANDIDATE_SEARCH().edit_candidates(word);
}

std::vector<std::string> split_candidates(std::string_view word) {
  return CANDIDATE_SEARCH().split_candidates(word);
}

std::vector<std::string> segment_candidates(std::string_view word) {
  return CANDIDATE_SEARCH().segment_candidates(word);
}

}  // namespace quillora
