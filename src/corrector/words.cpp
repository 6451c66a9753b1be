#include "corrector/words.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <unordered_map>

#include "base/diag.h"
#include "base/text.h"
#include "corrector/candidates.h"
#include "corrector/char_class.h"
#include "corrector/english.h"
#include "corrector/layout.h"
#include "corrector/run_correction.h"
#include "corrector/segment.h"
#include "corrector/word_lists.h"

namespace quillora {
namespace {

// --- English typo distance ---------------------------------------------------

struct GridKey {
  int row;
  int column;
};

// A plain grid: the rows are not shifted against each other.
constexpr std::array<std::string_view, 3> kQwertyRows = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};

constexpr std::optional<GridKey> grid_key(char32_t c) {
  if (!is_ascii_lower(c)) return std::nullopt;
  for (int row = 0; row < 3; ++row) {
    const auto column = kQwertyRows[row].find(static_cast<char>(c));
    if (column != std::string_view::npos) return GridKey{row, static_cast<int>(column)};
  }
  return std::nullopt;
}

constexpr bool is_vowel(char32_t c) {
  return c == U'a' || c == U'e' || c == U'i' || c == U'o' || c == U'u';
}

constexpr float substitution_cost(char32_t a, char32_t b) {
  if (a == b) return 0.0f;
  const auto ka = grid_key(a);
  const auto kb = grid_key(b);
  if (ka && kb) {
    const int rows = std::abs(ka->row - kb->row);
    const int columns = std::abs(ka->column - kb->column);
    if (rows == 0 && columns == 1) return 0.4f;
    if (rows <= 1 && columns <= 1) return 0.5f;
  }
  if (is_vowel(a)) return is_vowel(b) ? 0.5f : 0.95f;
  return 0.95f;
}

// Dropping or adding the second letter of a doubled pair is the cheapest slip.
template <typename Text>
float indel_cost(const Text& text, std::size_t k) {
  return k > 0 && text[k] == text[k - 1] ? 0.35f : 0.85f;
}

template <typename Text>
float qwerty_distance_of(const Text& a, const Text& b) {
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  const std::size_t width = m + 1;
  // Words are short; a table on the stack spares an allocation per candidate.
  constexpr std::size_t kInline = 256;
  std::array<float, kInline> inline_table;
  std::vector<float> heap_table;
  float* d = inline_table.data();
  if ((n + 1) * width > kInline) {
    heap_table.resize((n + 1) * width);
    d = heap_table.data();
  }
  const auto at = [&](std::size_t i, std::size_t j) -> float& { return d[i * width + j]; };

  at(0, 0) = 0.0f;
  for (std::size_t i = 1; i <= n; ++i) at(i, 0) = at(i - 1, 0) + indel_cost(a, i - 1);
  for (std::size_t j = 1; j <= m; ++j) at(0, j) = at(0, j - 1) + indel_cost(b, j - 1);
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      float best = at(i - 1, j - 1) + substitution_cost(a[i - 1], b[j - 1]);
      best = std::min(best, at(i - 1, j) + indel_cost(a, i - 1));
      best = std::min(best, at(i, j - 1) + indel_cost(b, j - 1));
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        best = std::min(best, at(i - 2, j - 2) + 0.45f);
      }
      at(i, j) = best;
    }
  }
  return at(n, m);
}

bool is_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// --- English typo fix ----------------------------------------------------------

constexpr std::size_t kMinTypoFixBytes = 4;
constexpr std::size_t kMaxTypoFixBytes = 14;
// Distances closer than this count as equal, so that the choice does not
// depend on the order in which the word set is visited.
constexpr float kDistanceTie = 0.0001f;

// Every slip of the English typo distance costs at least this much (a doubled
// letter dropped or added).
constexpr float kCheapestSlip = 0.35f;

// The common English words, found by the forms they take with up to two
// letters dropped. A slip (a letter changed, added, dropped, or two swapped)
// drops at most one letter from each side, so a word within k slips of a
// typed word shares a form with it in which each dropped k letters or fewer:
// the search looks up the typed word's forms instead of measuring every word.
class CommonWordIndex {
 public:
  static constexpr std::size_t kMaxSlips = 2;

  explicit CommonWordIndex(const WordSet& common_words) {
    // Grouped by length, each group in the set's order: the order in which a
    // search visits its finds, which settles nothing but keeps it fixed.
    std::vector<std::vector<std::string_view>> by_length;
    for (const std::string_view word : common_words) {
      if (by_length.size() <= word.size()) by_length.resize(word.size() + 1);
      by_length[word.size()].push_back(word);
    }
    for (const auto& group : by_length) words_.insert(words_.end(), group.begin(), group.end());
    for (std::uint32_t id = 0; id < words_.size(); ++id) {
      for (const std::string& form : forms(words_[id], kMaxSlips)) by_form_[form].push_back(id);
    }
  }

  // Calls visit(word) for each common word of one letter less to one more
  // than `word` that shares a form with it, `slips` letters dropped at most.
  template <typename Visit>
  void for_each_candidate(std::string_view word, std::size_t slips, Visit visit) const {
    std::vector<std::uint32_t> found;
    for (const std::string& form : forms(word, slips)) {
      if (const auto it = by_form_.find(form); it != by_form_.end()) {
        found.insert(found.end(), it->second.begin(), it->second.end());
      }
    }
    std::ranges::sort(found);
    const auto repeated = std::ranges::unique(found);
    found.erase(repeated.begin(), repeated.end());
    for (const std::uint32_t id : found) {
      const std::string_view candidate = words_[id];
      if (candidate.size() + 1 >= word.size() && candidate.size() <= word.size() + 1) visit(candidate);
    }
  }

 private:
  // The word and its forms with 1 to `drops` letters dropped, each once.
  static std::vector<std::string> forms(std::string_view word, std::size_t drops) {
    std::vector<std::string> all{std::string(word)};
    std::size_t level_start = 0;
    for (std::size_t level = 0; level < drops; ++level) {
      const std::size_t level_end = all.size();
      for (std::size_t f = level_start; f < level_end; ++f) {
        for (std::size_t i = 0; i < all[f].size(); ++i) {
          std::string dropped = all[f];
          dropped.erase(i, 1);
          all.push_back(std::move(dropped));
        }
      }
      level_start = level_end;
    }
    std::ranges::sort(all);
    const auto repeated = std::ranges::unique(all);
    all.erase(repeated.begin(), repeated.end());
    return all;
  }

  std::vector<std::string_view> words_;
  std::unordered_map<std::string, std::vector<std::uint32_t>, TextHash, std::equal_to<>> by_form_;
};

const CommonWordIndex& common_word_index() {
  static const CommonWordIndex index(COMMON_ENGLISH_WORDS());
  return index;
}

// How many slips a distance limit allows.
std::size_t slips_within(float limit) {
  std::size_t slips = 1;
  while (slips < CommonWordIndex::kMaxSlips &&
         static_cast<float>(slips + 1) * kCheapestSlip <= limit) {
    ++slips;
  }
  return slips;
}

constexpr float kLongWordLimit = 0.75f;
static_assert(static_cast<float>(CommonWordIndex::kMaxSlips + 1) * kCheapestSlip > kLongWordLimit,
              "the index must find every word within the largest limit");

float typo_distance_limit(std::string_view word) {
  // A valid but less common word is replaced only by a very close common one.
  if (is_english_word(word)) return 0.35f;
  if (word.size() <= 5) return 0.55f;
  if (word.size() <= 7) return 0.65f;
  return kLongWordLimit;
}

// The closest common English word to a lower-case word, or the word itself.
std::string_view english_typo_fix(std::string_view word) {
  if (word.size() > kMaxTypoFixBytes || COMMON_ENGLISH_WORDS().contains(word)) return word;
  const float limit = typo_distance_limit(word);

  std::optional<std::string_view> best;
  float best_distance = 0.0f;
  common_word_index().for_each_candidate(word, slips_within(limit), [&](std::string_view candidate) {
    const float d = qwerty_distance_of(word, candidate);
    if (d > limit) return;
    const bool closer = !best || d + kDistanceTie < best_distance;
    const bool tie_and_smaller = best && std::abs(d - best_distance) <= kDistanceTie && candidate < *best;
    if (closer || tie_and_smaller) {
      best = candidate;
      best_distance = d;
    }
  });
  return best.value_or(word);
}

// Typed text in the log is cut short: a pasted text may be megabytes long,
// and the log needs only enough to tell which word it was.
constexpr std::size_t kLogPrefixCharacters = 40;

std::string log_prefix(std::u32string_view chars) {
  if (chars.size() <= kLogPrefixCharacters) return to_utf8(chars);
  return to_utf8(chars.substr(0, kLogPrefixCharacters)) + "…";
}

// A word of letters only is never URL-like, so no URL test is needed here.
bool takes_english_typo_fix(std::string_view word) {
  return word.size() >= kMinTypoFixBytes &&
         std::ranges::all_of(word, [](char c) { return is_ascii_lower(static_cast<unsigned char>(c)); });
}

}  // namespace

float qwerty_distance(std::string_view word, std::string_view candidate) {
  if (is_ascii(word) && is_ascii(candidate)) return qwerty_distance_of(word, candidate);
  return qwerty_distance_of(to_code_points(word), to_code_points(candidate));
}

void fix_word(std::string_view word, std::string& out, bool& layout_changed) {
  if (const auto direction = detect_layout(word)) {
    if (*direction == kEnToTh) {
      out += correct_mixed_text(map_en_to_th(word));
    } else {
      const std::string english = map_th_to_en(word);
      // Keep the case the conversion produced, but give acronyms their usual one.
      out += acronym_casing(ascii_lower(english)).value_or(english);
    }
    layout_changed = true;
    return;
  }
  if (takes_english_typo_fix(word)) {
    out += english_typo_fix(word);
    return;
  }
  out += correct_mixed_text(word);
}

FixedWords fix_words(std::string_view text, const ApplyPersonalTypos& apply_personal_typos) {
  FixedWords fixed;
  if (text.empty()) return fixed;
  rewrite_words(apply_personal_typos(text), fixed.text, [&](std::u32string_view word) {
    fix_word(to_utf8(word), fixed.text, fixed.layout_changed);
  });
  return fixed;
}

TypedTextVerdict suggest_for_text(AiMode mode, std::string_view text,
                                  const ApplyPersonalTypos& apply_personal_typos) {
  using V = TypedTextVerdict;
  FixedWords pre = fix_words(text, apply_personal_typos);
  const bool changed = pre.text != text;
  const std::string_view fix_engine = pre.layout_changed ? kAutoLayoutEngine : kAutoSpaceEngine;

  if (mode == AiMode::OfflineOnly) {
    if (!changed) return {V::Nothing{}};
    return {V::Fixed{std::move(pre.text), fix_engine}};
  }

  if (pre.layout_changed && changed) return {V::Fixed{std::move(pre.text), kAutoLayoutEngine}};
  if (std::string personal = apply_personal_typos(text); personal != text) {
    return {V::Fixed{std::move(personal), kAutoSpaceEngine}};
  }

  const std::u32string chars = to_code_points(text);
  if (!std::ranges::all_of(chars, is_thai_char)) {
    // English, technical or already-correct text is settled here; anything
    // else goes to the AI, fixed as far as the offline steps could.
    if (changed) {
      if (looks_english(pre.text)) return {V::Fixed{std::move(pre.text), kAutoSpaceEngine}};
      return {V::Keep{std::move(pre.text)}};
    }
    if (looks_english(text)) return {V::Nothing{}};
    return {V::Keep{std::string(text)}};
  }

  if (can_segment(text)) {
    if (changed) return {V::Fixed{std::move(pre.text), kAutoSpaceEngine}};
    return {V::Nothing{}};
  }
  if (std::vector<std::string> split = split_candidates(text); !split.empty()) {
    return {V::SplitCandidates{std::move(split)}};
  }
  if (std::vector<std::string> segments = segment_candidates(text); !segments.empty()) {
    return {V::SegmentCandidates{std::move(segments)}};
  }
  if (mode == AiMode::GeminiApi) return {V::Keep{std::move(pre.text)}};
  log_line("Auto skipped (no candidates): " + log_prefix(chars));
  return {V::Nothing{}};
}

}  // namespace quillora
