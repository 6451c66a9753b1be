/*
 * Scores candidate words, lower being better, and indexes the dictionary for searches by length
 * and minimum count. The constructor builds one tier per count floor, its words grouped by length;
 * tier_for picks a tier and Tier::bucket returns one length from it.
 */
#include "corrector/near_words.h"

#include <cmath>

namespace quillora {

// A count of 1 gives 0 and 1000 gives about -0.242; a count of 0 gives positive infinity.
float frequency_bonus(std::uint32_t count) {
  const auto log_count = static_cast<float>(std::log(static_cast<double>(count)));
  return log_count * -0.035f;
}

float candidate_score(float distance, std::uint32_t count) {
  return distance + frequency_bonus(count);
}

std::span<const NearWord> NearWordIndex::Tier::bucket(std::size_t length) const {
  // starts holds one closing entry beyond the last length, so that length has an end too; longer
  // ones give an empty span.
  if (length + 1 >= starts.size()) return {};
  return std::span(words).subspan(starts[length], starts[length + 1] - starts[length]);
}

NearWordIndex::NearWordIndex(const Dictionary& dictionary) : dictionary_(&dictionary) {
  std::vector<std::uint32_t> floors = {0};
  floors.insert(floors.end(), kCountFloors.begin(), kCountFloors.end());
  for (const std::uint32_t floor : floors) {
    Tier tier;
    tier.floor = floor;
    tier.starts.assign(dictionary.max_len() + 2, 0);
    for (std::size_t length = 0; length <= dictionary.max_len(); ++length) {
      tier.starts[length] = tier.words.size();
      for (const DictEntry& entry : dictionary.bucket(length)) {
        if (entry.count >= floor) {
          tier.words.push_back(NearWord{entry.word, entry.chars, entry.count,
                                        frequency_bonus(entry.count),
                                        ThaiDistanceFrom::CharSet::of(entry.chars)});
        }
      }
    }
    tier.starts.back() = tier.words.size();
    tiers_.push_back(std::move(tier));
  }
}

const NearWordIndex::Tier& NearWordIndex::tier_for(std::uint32_t min_count) const {
  // The highest floor the search is allowed to skip below.
  const Tier* chosen = &tiers_.front();
  for (const Tier& tier : tiers_) {
    // The last match wins, so tiers must stand in rising order of floor. The chosen tier may still
    // hold words below min_count.
    if (tier.floor <= min_count) chosen = &tier;
  }
  return *chosen;
}

const NearWordIndex& NEAR_WORD_INDEX() {
  static const NearWordIndex index(DICTIONARY());
  return index;
}

}  // namespace quillora
