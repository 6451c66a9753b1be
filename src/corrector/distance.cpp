#include "corrector/distance.h"

#include <algorithm>
#include <array>
#include <vector>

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
  } else if (c >= kThaiBlock && c < kThaiBlock + kBlockSize) {
    slot = &kThaiKeys[c - kThaiBlock];
  }
  if (slot == nullptr || !slot->present) return std::nullopt;
  return slot->position;
}

// Upper and lower vowels, tone marks and the other marks written above or
// below a consonant are the cheapest to add or drop by mistake.
constexpr float indel_cost(char32_t c) {
  const bool mark = c == 0x0E31 || (c >= 0x0E34 && c <= 0x0E3A) || (c >= 0x0E47 && c <= 0x0E4D);
  return mark ? 0.4f : 1.0f;
}

constexpr bool is_tone_mark(char32_t c) { return c >= 0x0E48 && c <= 0x0E4B; }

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
  if (is_tone_mark(x) && is_tone_mark(y)) return 0.45f;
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

inline bool in_thai_block(char32_t c) { return c - kThaiBlock < kBlockSize; }

float indel_sum(std::u32string_view text) {
  float sum = 0.0f;
  for (char32_t c : text) sum += indel_cost(c);
  return sum;
}

// Three rows of the table suffice: the swap looks two rows back. `work` holds
// 4 * (b.size() + 1) floats: the rows and the insertion costs of b.
float distance_table(std::u32string_view a, std::u32string_view b, float* work) {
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
    b_all_thai = b_all_thai && in_thai_block(b[j - 1]);
  }

  for (std::size_t i = 1; i <= a.size(); ++i) {
    const char32_t x = a[i - 1];
    const float drop = indel_cost(x);
    // The common case, both characters Thai, reads one row of the table.
    const float* thai_row =
        b_all_thai && in_thai_block(x) ? kThaiCosts[x - kThaiBlock].data() : nullptr;
    current[0] = previous[0] + drop;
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
    }
    std::swap(before, previous);
    std::swap(previous, current);
  }
  return previous[m];
}

}  // namespace

std::optional<KeyPosition> thai_key_position(char32_t c) { return key_position(c); }

float thai_edit_distance(std::u32string_view a, std::u32string_view b) {
  if (a.empty()) return indel_sum(b);
  if (b.empty()) return indel_sum(a);
  constexpr std::size_t kStackColumns = 64;
  if (b.size() < kStackColumns) {
    float work[4 * kStackColumns];
    return distance_table(a, b, work);
  }
  std::vector<float> work(4 * (b.size() + 1));
  return distance_table(a, b, work.data());
}

}  // namespace quillora
