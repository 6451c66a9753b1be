// Searches of the dictionary for the words within a keyboard-aware distance of
// a typed word, and the score that ranks what they find.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "corrector/dictionary.h"
#include "corrector/distance.h"

namespace quillora {

// −0.035 × ln(count) in 32 bits. The logarithm is computed in double precision
// and rounded to 32 bits once; every score of the engine is built on this
// value, so equal inputs rank equally everywhere.
float frequency_bonus(std::uint32_t count);

// How good a replacement is: its distance from the typed text less a little
// for each order of magnitude of its count, in 32 bits; lower is better.
float candidate_score(float distance, std::uint32_t count);

struct NearWord {
  std::string_view word;
  std::u32string_view chars;
  std::uint32_t count;
  float bonus;  // frequency_bonus(count)
  ThaiDistanceFrom::CharSet char_set;
};

class NearWordIndex {
 public:
  // The count floors the engine's searches use; each gets its own copy of the
  // buckets so that a search does not walk past the rarer words.
  static constexpr std::array<std::uint32_t, 3> kCountFloors = {3, 500, 5000};

  explicit NearWordIndex(const Dictionary& dictionary);
  NearWordIndex(const NearWordIndex&) = delete;
  NearWordIndex& operator=(const NearWordIndex&) = delete;

  const Dictionary& dictionary() const { return *dictionary_; }

  // Calls visit(near_word, distance) for every word of `first_length` to
  // `last_length` characters (shorter lengths first, each bucket in its stored
  // order) whose count is at least `min_count` and whose distance from `typed`
  // is at most `limit`.
  template <typename Visit>
  void for_each_within(std::u32string_view typed, std::size_t first_length,
                       std::size_t last_length, std::uint32_t min_count, float limit,
                       Visit&& visit) const {
    const Tier& tier = tier_for(min_count);
    const ThaiDistanceFrom from(typed, limit);
    for (std::size_t length = first_length; length <= last_length; ++length) {
      for (const NearWord& near : tier.bucket(length)) {
        if (near.count < min_count) continue;
        if (const auto distance = from.to(near.chars, near.char_set)) {
          visit(near, *distance);
        }
      }
    }
  }

 private:
  // The dictionary's entries of count `floor` or more, bucket after bucket.
  struct Tier {
    std::uint32_t floor = 0;
    std::vector<NearWord> words;
    std::vector<std::size_t> starts;  // bucket L is [starts[L], starts[L + 1])
    std::span<const NearWord> bucket(std::size_t length) const;
  };
  const Tier& tier_for(std::uint32_t min_count) const;

  const Dictionary* dictionary_;
  std::vector<Tier> tiers_;  // floors ascending, the first without a floor
};

// Over DICTIONARY; built on first use.
const NearWordIndex& NEAR_WORD_INDEX();

}  // namespace quillora
