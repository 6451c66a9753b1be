#include "corrector/distance.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "corrector/thai_chars.h"

namespace quillora {
namespace {

constexpr char32_t kThaiBlock = 0x0E00;
constexpr std::size_t kBlockSize = 128;

// The Kedmanee keyboard, indexed [row * 2 + shift][column]; 0 where no key.
constexpr char32_t kKeyboard[8][13] = {
    {0x005F, 0x0E45, 0x002F, 0x002D, 0x0E20, 0x0E16, 0x0E38, 0x0E36, 0x0E04, 0x0E15, 0x0E08, 0x0E02, 0x0E0A},  // row 0, shift 0
    {0x0025, 0x002B, 0x0E51, 0x0E52, 0x0E53, 0x0E54, 0x0E39, 0x0E3F, 0x0E55, 0x0E56, 0x0E57, 0x0E58, 0x0E59},  // row 0, shift 1
    {0x0E46, 0x0E44, 0x0E33, 0x0E1E, 0x0E30, 0x0E31, 0x0E35, 0x0E23, 0x0E19, 0x0E22, 0x0E1A, 0x0E25, 0x0E03},  // row 1, shift 0
    {0x0E50, 0x0022, 0x0E0E, 0x0E11, 0x0E18, 0x0E4D, 0x0E4A, 0x0E13, 0x0E2F, 0x0E0D, 0x0E10, 0x002C, 0x0E05},  // row 1, shift 1
    {0x0E1F, 0x0E2B, 0x0E01, 0x0E14, 0x0E40, 0x0E49, 0x0E48, 0x0E32, 0x0E2A, 0x0E27, 0x0E07, 0, 0},            // row 2, shift 0
    {0x0E24, 0x0E06, 0x0E0F, 0x0E42, 0x0E0C, 0x0E47, 0x0E4B, 0x0E29, 0x0E28, 0x0E0B, 0x002E, 0, 0},            // row 2, shift 1
    {0x0E1C, 0x0E1B, 0x0E41, 0x0E2D, 0x0E34, 0x0E37, 0x0E17, 0x0E21, 0x0E43, 0x0E1D, 0, 0, 0},               // row 3, shift 0
    {0x0028, 0x0029, 0x0E09, 0x0E2E, 0x0E3A, 0x0E4C, 0x003F, 0x0E12, 0x0E2C, 0x0E26, 0, 0, 0},               // row 3, shift 1
};

struct KeySlot {
  bool present = false;
  KeyPosition position{};
};

// Positions of the characters of one 128-code-point block starting at `base`.
constexpr std::array<KeySlot, kBlockSize> key_slots(char32_t base) {
  std::array<KeySlot, kBlockSize> slots{};
  for (std::int32_t level = 0; level < 8; ++level) {
    for (std::int32_t column = 0; column < 13; ++column) {
      const char32_t c = kKeyboard[level][column];
      if (c != 0 && c >= base && c < base + kBlockSize) {
        slots[c - base] = KeySlot{true, KeyPosition{level / 2, column, level % 2}};
      }
    }
  }
  return slots;
}

constexpr auto kThaiKeys = key_slots(kThaiBlock);
constexpr auto kAsciiKeys = key_slots(0);

constexpr std::optional<KeyPosition> key_position(char32_t c) {
  const KeySlot* slot = nullptr;
  if (c < kBlockSize) {
    slot = &kAsciiKeys[c];
  } else if (is_thai_block(c)) {
    slot = &kThaiKeys[c - kThaiBlock];
  }
  if (slot == nullptr || !slot->present) return std::nullopt;
  return slot->position;
}

// Upper and lower vowels, tone marks and the other marks written above or
// below a consonant are the cheapest to add or drop by mistake.
constexpr float indel_cost(char32_t c) { return is_thai_upper_or_lower_mark(c) ? 0.4f : 1.0f; }

constexpr bool is_vowel_pair(char32_t x, char32_t y) {
  constexpr std::pair<char32_t, char32_t> kPairs[] = {
      {0x0E34, 0x0E35}, {0x0E36, 0x0E37}, {0x0E38, 0x0E39}, {0x0E40, 0x0E41}, {0x0E43, 0x0E44},
  };
  for (const auto& [p, q] : kPairs) {
    if ((x == p && y == q) || (x == q && y == p)) return true;
  }
  return false;
}

constexpr float substitution_cost(char32_t x, char32_t y) {
  if (x == y) return 0.0f;
  const auto px = key_position(x);
  const auto py = key_position(y);
  if (px && py) {
    const std::int32_t dr = px->row > py->row ? px->row - py->row : py->row - px->row;
    const std::int32_t dc = px->column > py->column ? px->column - py->column
                                                    : py->column - px->column;
    const bool other_shift = px->shift != py->shift;
    if (other_shift && dr == 0 && dc == 0) return 0.3f;
    if (dr <= 1 && dc <= 1) {
      const float base = dr == 0 ? 0.35f : (dc == 0 ? 0.42f : 0.48f);
      return other_shift ? base + 0.1f : base;
    }
  }
  if (is_thai_tone_mark(x) && is_thai_tone_mark(y)) return 0.45f;
  if (is_vowel_pair(x, y)) return 0.45f;
  return 1.2f;
}

// Substitution costs within the Thai block, where nearly all comparisons fall.
using ThaiCostTable = std::array<std::array<float, kBlockSize>, kBlockSize>;
constexpr ThaiCostTable thai_cost_table() {
  ThaiCostTable table{};
  for (char32_t x = 0; x < kBlockSize; ++x) {
    for (char32_t y = 0; y < kBlockSize; ++y) {
      table[x][y] = substitution_cost(kThaiBlock + x, kThaiBlock + y);
    }
  }
  return table;
}
constexpr ThaiCostTable kThaiCosts = thai_cost_table();

// Characters of the Thai block as a set.
using BlockSet = ThaiDistanceFrom::CharSet;
constexpr void add_to(BlockSet& set, std::size_t i) {
  (i < 64 ? set.low : set.high) |= std::uint64_t{1} << (i % 64);
}
constexpr bool has(const BlockSet& set, std::size_t i) {
  return (((i < 64 ? set.low : set.high) >> (i % 64)) & 1) != 0;
}
constexpr bool meet(const BlockSet& a, const BlockSet& b) {
  return (a.low & b.low) != 0 || (a.high & b.high) != 0;
}

// For each character x of the block: the characters it can be replaced by for
// less than dropping it, and the least it can cost to drop or replace.
struct CheapReplacements {
  std::array<BlockSet, kBlockSize> cheaper_than_drop{};
  std::array<float, kBlockSize> least_cost{};
};
constexpr CheapReplacements cheap_replacements() {
  CheapReplacements table{};
  for (std::size_t x = 0; x < kBlockSize; ++x) {
    const float drop = indel_cost(kThaiBlock + x);
    float least = drop;
    for (std::size_t y = 0; y < kBlockSize; ++y) {
      if (y == x) continue;
      const float sub = kThaiCosts[x][y];
      if (sub < drop) add_to(table.cheaper_than_drop[x], y);
      least = std::min(least, sub);
    }
    table.least_cost[x] = least;
  }
  return table;
}
constexpr CheapReplacements kCheapReplacements = cheap_replacements();

// The bounds are float sums, like the table's; rounding keeps any two such sums
// of a few dozen costs far closer together than this.
constexpr float kBoundMargin = 1e-3f;

float indel_sum(std::u32string_view text) {
  float sum = 0.0f;
  for (char32_t c : text) sum += indel_cost(c);
  return sum;
}

constexpr float kBeyondLimit = std::numeric_limits<float>::infinity();

// Three rows of the table suffice: the swap looks two rows back. `work` holds
// 4 * (b.size() + 1) floats: the rows and the insertion costs of b.
//
// Gives kBeyondLimit as soon as two rows in a row lie wholly above `limit`:
// every alignment crosses one of two adjacent rows (a swap steps over at most
// one), costs are never negative and rounding a sum never goes below its
// larger term, so the final value could only be larger still.
float distance_table(std::u32string_view a, std::u32string_view b, float* work, float limit) {
  const std::size_t m = b.size();
  float* before = work;
  float* previous = work + (m + 1);
  float* current = work + 2 * (m + 1);
  float* insert = work + 3 * (m + 1);  // insert[j]: cost of inserting b[j - 1]
  bool b_all_thai = true;
  previous[0] = 0.0f;
  for (std::size_t j = 1; j <= m; ++j) {
    insert[j] = indel_cost(b[j - 1]);
    previous[j] = previous[j - 1] + insert[j];
    b_all_thai = b_all_thai && is_thai_block(b[j - 1]);
  }

  float previous_min = 0.0f;  // row 0 starts at 0
  for (std::size_t i = 1; i <= a.size(); ++i) {
    const char32_t x = a[i - 1];
    const float drop = indel_cost(x);
    // The common case, both characters Thai, reads one row of the table.
    const float* thai_row =
        b_all_thai && is_thai_block(x) ? kThaiCosts[x - kThaiBlock].data() : nullptr;
    current[0] = previous[0] + drop;
    float row_min = current[0];
    for (std::size_t j = 1; j <= m; ++j) {
      const char32_t y = b[j - 1];
      const float sub = thai_row != nullptr ? thai_row[y - kThaiBlock] : substitution_cost(x, y);
      // The minimum does not depend on the order of its terms; the term from
      // the left neighbour comes last, as it is the one just computed.
      float best = std::min(previous[j - 1] + sub, previous[j] + drop);
      if (i > 1 && j > 1 && x == b[j - 2] && a[i - 2] == y) {
        best = std::min(best, before[j - 2] + 0.45f);
      }
      current[j] = std::min(best, current[j - 1] + insert[j]);
      row_min = std::min(row_min, current[j]);
    }
    if (row_min > limit && previous_min > limit) return kBeyondLimit;
    previous_min = row_min;
    std::swap(before, previous);
    std::swap(previous, current);
  }
  return previous[m];
}

float bounded_distance(std::u32string_view a, std::u32string_view b, float limit) {
  if (a.empty()) return indel_sum(b);
  if (b.empty()) return indel_sum(a);
  constexpr std::size_t kStackColumns = 64;
  if (b.size() < kStackColumns) {
    float work[4 * kStackColumns];
    return distance_table(a, b, work, limit);
  }
  std::vector<float> work(4 * (b.size() + 1));
  return distance_table(a, b, work.data(), limit);
}

}  // namespace

std::optional<KeyPosition> thai_key_position(char32_t c) { return key_position(c); }

float thai_edit_distance(std::u32string_view a, std::u32string_view b) {
  return bounded_distance(a, b, kBeyondLimit);
}

std::optional<float> thai_edit_distance_within(std::u32string_view a, std::u32string_view b,
                                               float limit) {
  const float distance = bounded_distance(a, b, limit);
  if (distance > limit) return std::nullopt;
  return distance;
}

ThaiDistanceFrom::ThaiDistanceFrom(std::u32string_view typed, float limit)
    : typed_(typed),
      limit_(limit),
      bound_limit_(limit + kBoundMargin),
      typed_in_thai_block_(std::ranges::all_of(typed, is_thai_block)) {
  if (!typed_in_thai_block_) return;
  for (std::size_t y = 0; y < kBlockSize; ++y) {
    // Inserted, or put in place of a typed character.
    float least = indel_cost(kThaiBlock + y);
    for (const char32_t x : typed_) least = std::min(least, kThaiCosts[x - kThaiBlock][y]);
    absent_cost_[y] = least;
  }
}

ThaiDistanceFrom::CharSet ThaiDistanceFrom::CharSet::of(std::u32string_view text) {
  CharSet set;
  for (const char32_t c : text) {
    if (is_thai_block(c)) {
      add_to(set, c - kThaiBlock);
    } else {
      set.thai_block_only = false;
    }
  }
  return set;
}

std::optional<float> ThaiDistanceFrom::to(std::u32string_view word,
                                          const CharSet& word_chars) const {
  // Every alignment drops or replaces each typed character the word lacks, and
  // inserts or replaces in each word character the typed text lacks (a swap
  // moves only characters both have). Both sums are lower bounds.
  if (typed_in_thai_block_ && word_chars.thai_block_only) {
    float word_bound = 0.0f;
    for (const char32_t y : word) word_bound += absent_cost_[y - kThaiBlock];
    if (word_bound > bound_limit_) return std::nullopt;
    float typed_bound = 0.0f;
    for (const char32_t x : typed_) {
      const std::size_t i = x - kThaiBlock;
      if (has(word_chars, i)) continue;
      typed_bound += meet(word_chars, kCheapReplacements.cheaper_than_drop[i])
                         ? kCheapReplacements.least_cost[i]
                         : indel_cost(x);
    }
    if (typed_bound > bound_limit_) return std::nullopt;
  }
  return thai_edit_distance_within(typed_, word, limit_);
}

}  // namespace quillora
