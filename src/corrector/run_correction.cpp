#include "corrector/run_correction.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "base/text.h"
#include "corrector/char_spans.h"
#include "corrector/normalize.h"
#include "corrector/segment.h"
#include "corrector/thai_chars.h"
#include "corrector/trust.h"
#include "corrector/typo_tables.h"
#include "corrector/variants.h"

namespace quillora {
namespace {

// What a hit of the typo table counts as against dictionary words.
constexpr std::uint32_t kTypoTableCount = 50000;
constexpr float kTypoTableDistance = 0.25f;

// Segmentation, in 64 bits: a piece earns the log of its count and 1.5 per
// character it covers; a character that no word covers costs 3.5.
constexpr double kPerCharacter = 1.5;
constexpr double kUnmatchedCost = 3.5;
const double kLogTypoTableCount = std::log(static_cast<double>(kTypoTableCount));
// The repetition mark and chat slang count as a standard spelling does.
const double kLogStandardCount = std::log(static_cast<double>(kStandardSpellingCount) + 2.0);

// A whole run this frequent in the dictionary is taken as typed.
constexpr std::uint32_t kRunTakenCount = 10;
// Limits of the whole-run repair when the segmentation left gaps.
constexpr std::uint32_t kWholeRunMinCount = 500;
constexpr float kWholeRunLimit = 0.5f;
// A stray character is joined to a short, not very common neighbour.
constexpr std::size_t kStrayNeighbourLength = 2;
constexpr std::uint32_t kStrayNeighbourMaxCount = 5000;
constexpr float kStrayJoinLimit = 0.6f;
// Rejoined windows: 2 to 5 pieces, 4 to 14 characters, replaced only by
// frequent words, and not too far per character.
constexpr std::size_t kWindowMinPieces = 2;
constexpr std::size_t kWindowMaxPieces = 5;
constexpr std::size_t kWindowMinLength = 4;
constexpr std::size_t kWindowMaxLength = 14;
constexpr std::uint32_t kWindowMinCount = 5000;
constexpr std::uint32_t kWindowCommonWordCount = 15000;
constexpr std::uint32_t kWindowPlainWordCount = 1000;
constexpr float kWindowTightLimit = 0.65f;
constexpr float kWindowMaxDistancePerCharacter = 0.28f;
// A word at least this common is kept as it is.
constexpr std::uint32_t kWordKeptCount = 300;
constexpr std::uint32_t kWordRepairMinCount = 500;
constexpr std::uint32_t kWordRepairCountFactor = 5;
constexpr float kWordRepairLimit = 0.45f;
// best_segment_candidate only looks at words of 2 to 14 characters.
constexpr std::size_t kCandidateMinLength = 2;
constexpr std::size_t kCandidateMaxLength = 14;

float length_limit(std::size_t length) {
  if (length < 4) return 0.75f;
  if (length < 7) return 1.25f;
  return 1.65f;
}

float window_length_limit(std::size_t length) {
  if (length < 7) return 1.6f;
  if (length < 9) return 2.2f;
  return 2.6f;
}

struct RunPiece {
  enum class Kind { Word, Replaced, Unmatched };
  Kind kind;
  std::string text;
  std::uint32_t count = 0;  // of a Word

  bool is(Kind k) const { return kind == k; }
  bool is_word_below(std::uint32_t limit) const { return kind == Kind::Word && count < limit; }
};
using Kind = RunPiece::Kind;

// One correction under one reading of the chat-slang flag.
class RunPass {
 public:
  RunPass(const NearWordIndex& index, const WordTrust& trust)
      : index_(index),
        dictionary_(index.dictionary()),
        trust_(trust),
        slang_(trust.preserve_chat_slang()) {}

  std::string correct_run(std::string_view run_text) const;
  std::optional<SegmentCandidate> best_candidate(std::string_view word, bool use_given_limit,
                                                 std::uint32_t min_count,
                                                 float max_distance) const;

 private:
  std::vector<RunPiece> segment(const CharSpans& run) const;
  // The repaired run, or none when it does not cut into trusted words.
  std::optional<std::string> repair_run(const CharSpans& run, std::vector<RunPiece> pieces) const;
  std::string mend_phrase_pairs_in(std::string_view text) const;

  const NearWordIndex& index_;
  const Dictionary& dictionary_;
  const WordTrust& trust_;
  bool slang_;
};

std::optional<SegmentCandidate> RunPass::best_candidate(std::string_view word,
                                                        bool use_given_limit,
                                                        std::uint32_t min_count,
                                                        float max_distance) const {
  if (const auto fix = common_typo_fix(word, slang_)) {
    return SegmentCandidate{*fix, kTypoTableDistance, kTypoTableCount};
  }
  const std::u32string chars = to_code_points(word);
  const std::size_t n = chars.size();
  if (n < kCandidateMinLength || n > kCandidateMaxLength) return std::nullopt;
  const float limit = use_given_limit ? max_distance : length_limit(n);

  std::optional<SegmentCandidate> best;
  float best_score = 0.0f;
  index_.for_each_within(chars, std::max<std::size_t>(2, n - 1),
                         std::min(dictionary_.max_len(), n + 2), min_count, limit,
                         [&](const NearWord& near, float distance) {
                           const float score = distance + near.bonus;
                           if (!best || score < best_score) {
                             best = SegmentCandidate{near.word, distance, near.count};
                             best_score = score;
                           }
                         });
  return best;
}

std::vector<RunPiece> RunPass::segment(const CharSpans& run) const {
  const std::size_t n = run.size();
  // The best way to reach each position: where its last piece starts and what
  // it is; the pieces' texts are taken from the run once the way is known.
  struct Link {
    std::size_t from = 0;
    Kind kind = Kind::Unmatched;
    std::uint32_t count = 0;
    std::string_view replacement;  // of a Replaced piece
  };
  std::vector<double> best(n + 1, -std::numeric_limits<double>::infinity());
  std::vector<Link> links(n + 1);
  best[0] = 0.0;
  const auto offer = [&](std::size_t to, double score, Link link) {
    if (score > best[to]) {
      best[to] = score;
      links[to] = link;
    }
  };

  for (std::size_t j = 0; j < n; ++j) {
    if (best[j] == -std::numeric_limits<double>::infinity()) continue;
    if (run.chars()[j] == kRepetitionMark) {
      offer(j + 1, best[j] + kLogStandardCount + kPerCharacter,
            Link{j, Kind::Word, kStandardSpellingCount, {}});
      continue;
    }
    for (std::size_t k = j + 2; k <= std::min(n, j + dictionary_.max_len()); ++k) {
      const std::string_view span = run.text(j, k);
      const double length_bonus = kPerCharacter * static_cast<double>(k - j);
      if (const auto fix = common_typo_fix(span, slang_)) {
        offer(k, best[j] + kLogTypoTableCount + length_bonus, Link{j, Kind::Replaced, 0, *fix});
      } else if (slang_ && is_variant_spelling(span)) {
        offer(k, best[j] + kLogStandardCount + length_bonus,
              Link{j, Kind::Word, kStandardSpellingCount, {}});
      } else if (const auto count = dictionary_.count(span)) {
        offer(k, best[j] + std::log(static_cast<double>(*count) + 2.0) + length_bonus,
              Link{j, Kind::Word, *count, {}});
      }
    }
    offer(j + 1, best[j] - kUnmatchedCost, Link{j, Kind::Unmatched, 0, {}});
  }

  // Every position is reachable one unmatched character at a time.
  std::vector<RunPiece> pieces;
  for (std::size_t to = n; to > 0; to = links[to].from) {
    const Link& link = links[to];
    const std::string_view text =
        link.kind == Kind::Replaced ? link.replacement : run.text(link.from, to);
    pieces.push_back(RunPiece{link.kind, std::string(text), link.count});
  }
  std::ranges::reverse(pieces);
  return pieces;
}

void merge_unmatched(std::vector<RunPiece>& pieces) {
  std::vector<RunPiece> merged;
  for (RunPiece& piece : pieces) {
    if (piece.is(Kind::Unmatched) && !merged.empty() && merged.back().is(Kind::Unmatched)) {
      merged.back().text += piece.text;
    } else {
      merged.push_back(std::move(piece));
    }
  }
  pieces = std::move(merged);
}

bool is_short_uncommon_word(const RunPiece& piece) {
  return piece.is_word_below(kStrayNeighbourMaxCount) &&
         code_point_count(piece.text) <= kStrayNeighbourLength;
}

// can_segment of a text that grows at its end, which can tell as soon as no
// cut can reach past what it has so far.
class GrowingCut {
 public:
  explicit GrowingCut(const WordTrust& trust) : trust_(trust), max_len_(trust.dictionary().max_len()) {}

  // False once the text cannot cut into trusted words, whatever follows.
  bool append(std::string_view piece) {
    for (const char32_t c : to_code_points(piece)) {
      chars_.push_back(c);
      text_ += to_utf8(c);
      offsets_.push_back(text_.size());
      const std::size_t j = chars_.size();
      // "ๆ" reaches one further; any other character starts words of two or more.
      bool reached = reach_[j - 1] && chars_[j - 1] == kRepetitionMark;
      for (std::size_t i = j > max_len_ ? j - max_len_ : 0; !reached && i + 2 <= j; ++i) {
        reached = reach_[i] && chars_[i] != kRepetitionMark &&
                  trust_.is_trusted_word(std::string_view(text_).substr(offsets_[i], offsets_[j] - offsets_[i]));
      }
      reach_.push_back(reached);
      if (reached) {
        last_reached_ = j;
      } else if (last_reached_ + max_len_ <= j) {
        return false;  // no word reaches past j from a reached position
      }
    }
    return true;
  }
  bool complete() const { return chars_.size() < 2 || reach_.back(); }
  std::string take_text() { return std::move(text_); }

 private:
  const WordTrust& trust_;
  std::size_t max_len_;
  std::u32string chars_;
  std::string text_;
  std::vector<std::size_t> offsets_{0};  // byte offset of each character, and the end
  std::vector<bool> reach_{true};        // can the text before each position be cut?
  std::size_t last_reached_ = 0;
};

// The repairs of a run that does not cut into trusted words: stray characters
// joined, windows rejoined, each piece's output, mistyped pairs. Each step
// reads only a few pieces ahead, so they run side by side from left to right,
// each a little ahead of the next, and the repaired text is cut as it grows: a
// long run is given up where it can no longer cut into trusted words rather
// than after all of it is repaired. Every list is built by appending, never
// by erasing, which keeps a long run linear.
class RunRepair {
 public:
  RunRepair(const RunPass& pass, const WordTrust& trust, std::vector<RunPiece> pieces)
      : pass_(pass), pieces_(std::move(pieces)), cut_(trust) {
    joined_.reserve(pieces_.size());
    rejoined_.reserve(pieces_.size());
  }

  // The repaired run, or none when it does not cut into trusted words.
  std::optional<std::string> repair() {
    std::optional<std::string> held;  // the output that may still pair with the next
    std::string previous;             // the output before, as the piece gave it
    for (std::size_t i = 0; settle_rejoined(i); ++i) {
      const RunPiece* next = settle_rejoined(i + 1) ? &rejoined_[i + 1] : nullptr;
      std::string output = output_of(rejoined_[i], i > 0 ? &previous : nullptr, next);
      if (!held) {
        held = output;
      } else if (const auto pair = join_phrase_pairs(*held, output)) {
        if (!cut_.append(pair->first)) return std::nullopt;
        held = std::string(pair->second);
      } else {
        if (!cut_.append(*held)) return std::nullopt;
        held = output;
      }
      previous = std::move(output);
    }
    if (held && !cut_.append(*held)) return std::nullopt;
    if (!cut_.complete()) return std::nullopt;
    return cut_.take_text();
  }

 private:
  // joined_[j] with stray characters joined; it is settled once a piece
  // follows it, as a stray character changes only the piece before it.
  bool settle_joined(std::size_t j) {
    while (joined_.size() <= j + 1 && next_piece_ < pieces_.size()) join_next();
    return j < joined_.size();
  }

  void join_next() {
    const std::size_t i = next_piece_++;
    RunPiece& piece = pieces_[i];
    if (!piece.is(Kind::Unmatched) || code_point_count(piece.text) != 1) {
      joined_.push_back(std::move(piece));
      return;
    }
    if (!joined_.empty() && is_short_uncommon_word(joined_.back())) {
      const auto joined = pass_.best_candidate(joined_.back().text + piece.text, true, 0, kStrayJoinLimit);
      if (joined) {
        joined_.back() = RunPiece{Kind::Replaced, std::string(joined->text)};
        return;
      }
    }
    if (i + 1 < pieces_.size() && is_short_uncommon_word(pieces_[i + 1])) {
      const auto joined = pass_.best_candidate(piece.text + pieces_[i + 1].text, true, 0, kStrayJoinLimit);
      if (joined) {
        joined_.push_back(RunPiece{Kind::Replaced, std::string(joined->text)});
        ++next_piece_;
        return;
      }
    }
    joined_.push_back(std::move(piece));
  }

  // rejoined_[j] with windows rejoined: a window starts at each piece of the
  // list as it stands after the windows before; a replaced window is skipped
  // as a whole.
  bool settle_rejoined(std::size_t j) {
    while (rejoined_.size() <= j && settle_joined(next_joined_)) rejoin_next();
    return j < rejoined_.size();
  }

  void rejoin_next() {
    const std::size_t s = next_joined_;
    settle_joined(s + kWindowMaxPieces - 1);
    struct Choice {
      std::size_t end;
      SegmentCandidate candidate;
      float score;
    };
    std::optional<Choice> chosen;
    const std::size_t last_end = std::min(joined_.size(), s + kWindowMaxPieces);
    for (std::size_t e = s + kWindowMinPieces; e <= last_end; ++e) {
      const std::span<const RunPiece> window(joined_.begin() + static_cast<std::ptrdiff_t>(s), e - s);
      const bool has_unmatched =
          std::ranges::any_of(window, [](const RunPiece& p) { return p.is(Kind::Unmatched); });
      const bool has_uncommon_word = std::ranges::any_of(
          window, [](const RunPiece& p) { return p.is_word_below(kWindowCommonWordCount); });
      if (!has_unmatched && !has_uncommon_word) continue;

      std::string joined;
      for (const RunPiece& piece : window) joined += piece.text;
      const std::size_t n = code_point_count(joined);
      if (n < kWindowMinLength || n > kWindowMaxLength) continue;

      float limit = window_length_limit(n);
      if (!has_unmatched) {
        const bool has_common_long_word = std::ranges::any_of(window, [](const RunPiece& p) {
          return p.is(Kind::Word) && p.count >= kWindowCommonWordCount && code_point_count(p.text) > 2;
        });
        const bool all_plain_words = std::ranges::all_of(window, [](const RunPiece& p) {
          return p.is(Kind::Word) && p.count >= kWindowPlainWordCount;
        });
        // Mostly real words: only a near-identical replacement is worth it.
        if (has_common_long_word || all_plain_words) limit = kWindowTightLimit;
      }

      const auto candidate = pass_.best_candidate(joined, true, kWindowMinCount, limit);
      if (!candidate) continue;
      if (candidate->distance / static_cast<float>(n) > kWindowMaxDistancePerCharacter) continue;
      const float score = candidate_score(candidate->distance, candidate->count);
      if (!chosen || score < chosen->score) chosen = Choice{e, *candidate, score};
    }
    if (chosen) {
      rejoined_.push_back(RunPiece{Kind::Replaced, std::string(chosen->candidate.text)});
      next_joined_ = chosen->end;
    } else {
      rejoined_.push_back(std::move(joined_[s]));
      ++next_joined_;
    }
  }

  // A piece's output; `previous` is the output before it, `next` the piece after.
  std::string output_of(const RunPiece& piece, const std::string* previous, const RunPiece* next) const {
    switch (piece.kind) {
      case Kind::Replaced:
        return piece.text;
      case Kind::Unmatched: {
        // The limit goes by the stretch's length.
        const auto candidate = pass_.best_candidate(piece.text, false, 0, 0.0f);
        return std::string(candidate ? candidate->text : std::string_view(piece.text));
      }
      case Kind::Word: {
        // A word that forms a known mistyped pair with a neighbour is left for
        // the pair to mend.
        const bool pairs_with_previous = previous && join_phrase_pairs(*previous, piece.text);
        const bool pairs_with_next =
            next && !next->is(Kind::Unmatched) && join_phrase_pairs(piece.text, next->text);
        if (pairs_with_previous || pairs_with_next || piece.count >= kWordKeptCount) return piece.text;
        const std::uint32_t min_count = std::max(kWordRepairCountFactor * piece.count, kWordRepairMinCount);
        const auto candidate = pass_.best_candidate(piece.text, true, min_count, kWordRepairLimit);
        return std::string(candidate ? candidate->text : std::string_view(piece.text));
      }
    }
    return piece.text;
  }

  const RunPass& pass_;
  std::vector<RunPiece> pieces_;  // as segmented, unmatched characters merged
  std::size_t next_piece_ = 0;
  std::vector<RunPiece> joined_;
  std::size_t next_joined_ = 0;
  std::vector<RunPiece> rejoined_;
  GrowingCut cut_;
};

std::string RunPass::correct_run(std::string_view run_text) const {
  if (const auto fix = common_typo_fix(run_text, slang_)) return std::string(*fix);
  if (const auto count = dictionary_.count(run_text); count && *count >= kRunTakenCount) {
    return std::string(run_text);
  }
  const CharSpans run(run_text);
  std::vector<RunPiece> pieces = segment(run);
  std::optional<std::string> corrected;
  if (can_segment(trust_, run)) {
    // Trusted words are right as typed, but for the known mistakes; a repair
    // by distance would only write a near word over the right one.
    std::string typo_fixed;
    for (const RunPiece& piece : pieces) typo_fixed += piece.text;
    corrected = mend_phrase_pairs_in(typo_fixed);
    if (*corrected != run_text && !can_segment(trust_, *corrected)) corrected.reset();
  } else {
    corrected = repair_run(run, std::move(pieces));
  }
  // A repair that leaves a word the dictionary does not vouch for is no repair.
  return corrected.value_or(std::string(run_text));
}

// The cut of the segmentation need not part a mistyped pair where its words
// meet ("อาหาร" may come out as "อา" and "หาร"), so a pair is looked for
// wherever the text before it and the text after it cut into trusted words.
// A replaced second word may begin the next pair, as in mend_phrase_pairs.
std::string RunPass::mend_phrase_pairs_in(std::string_view text) const {
  static const std::vector<std::string> joined_pairs = [] {
    std::vector<std::string> joined;
    for (const PhrasePair& pair : phrase_pairs()) joined.push_back(std::string(pair.first) + std::string(pair.second));
    return joined;
  }();
  // Most texts hold no pair; they are spared cutting the text both ways.
  if (std::ranges::none_of(joined_pairs, [&](const std::string& pair) { return text.contains(pair); })) {
    return std::string(text);
  }
  const CharSpans run(text);
  const std::size_t n = run.size();
  const SegmentationReach reach = segmentation_reach(trust_, run.chars());
  std::string mended;
  std::size_t copied = 0;  // characters before this are in `mended`
  // The replaced second word of the last pair, which stands for the
  // characters from p to `copied` until it is written.
  std::optional<std::string_view> carried;
  std::size_t p = 0;
  while (p < n) {
    const PhrasePair* match = nullptr;
    std::size_t first_end = 0;
    if (carried || reach.forward[p]) {
      for (const PhrasePair& pair : phrase_pairs()) {
        if (carried) {
          if (pair.first != *carried) continue;
          first_end = copied;
        } else {
          first_end = p + code_point_count(pair.first);
          if (first_end > n || run.text(p, first_end) != pair.first) continue;
        }
        const std::size_t second_end = first_end + code_point_count(pair.second);
        if (second_end > n || run.text(first_end, second_end) != pair.second) continue;
        if (!reach.backward[second_end]) continue;
        match = &pair;
        break;
      }
    }
    if (match) {
      if (!carried) mended += run.text(copied, p);
      mended += match->fixed_first;
      carried = match->fixed_second;
      p = first_end;
      copied = first_end + code_point_count(match->second);
    } else if (carried) {
      mended += *carried;
      carried.reset();
      p = copied;
    } else {
      ++p;
    }
  }
  if (carried) mended += *carried;
  mended += run.text(copied, n);
  return mended;
}

std::optional<std::string> RunPass::repair_run(const CharSpans& run, std::vector<RunPiece> pieces) const {
  if (std::ranges::any_of(pieces, [](const RunPiece& p) { return p.is(Kind::Unmatched); })) {
    if (const auto whole = best_candidate(run.text(), true, kWholeRunMinCount, kWholeRunLimit)) {
      if (!can_segment(trust_, whole->text)) return std::nullopt;
      return std::string(whole->text);
    }
  }
  merge_unmatched(pieces);
  return RunRepair(*this, trust_, std::move(pieces)).repair();
}

}  // namespace

std::string RunCorrector::correct_mixed_text(std::string_view text) const {
  if (text.empty()) return {};
  const RunPass pass(*index_, trust_);
  const CharSpans normalized(normalize_thai(text));
  const std::u32string_view chars = normalized.chars();
  std::string corrected;
  std::size_t start = 0;
  for (std::size_t i = 1; i <= chars.size(); ++i) {
    if (i < chars.size() && is_thai_char(chars[i]) == is_thai_char(chars[start])) continue;
    const std::string_view run = normalized.text(start, i);
    if (is_thai_char(chars[start])) {
      corrected += pass.correct_run(run);
    } else {
      corrected += run;
    }
    start = i;
  }
  return corrected;
}

std::string RunCorrector::correct_thai_run(std::string_view run) const {
  return RunPass(*index_, trust_).correct_run(run);
}

std::optional<SegmentCandidate> RunCorrector::best_segment_candidate(std::string_view word,
                                                                     bool use_given_limit,
                                                                     std::uint32_t min_count,
                                                                     float max_distance) const {
  return RunPass(*index_, trust_)
      .best_candidate(word, use_given_limit, min_count, max_distance);
}

const RunCorrector& RUN_CORRECTOR() {
  static const RunCorrector corrector(NEAR_WORD_INDEX(), word_trust());
  return corrector;
}

std::string correct_mixed_text(std::string_view text) {
  return RUN_CORRECTOR().correct_mixed_text(text);
}

std::string correct_thai_run(std::string_view run) { return RUN_CORRECTOR().correct_thai_run(run); }

std::optional<SegmentCandidate> best_segment_candidate(std::string_view word, bool use_given_limit,
                                                       std::uint32_t min_count,
                                                       float max_distance) {
  return RUN_CORRECTOR().best_segment_candidate(word, use_given_limit, min_count, max_distance);
}

}  // namespace quillora
