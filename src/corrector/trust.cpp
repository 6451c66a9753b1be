/*
 * Settles whether a word counts as correctly spelt by trying the cheap tests first: chat slang,
 * the dictionary count, then the cached answer. Only a word of middling count that is not yet
 * cached costs a scan of the dictionary for a far more frequent neighbour. The cache is keyed by
 * the word alone, so one cache must serve one dictionary. The slang test comes before it and is
 * not stored, so switching the flag leaves no stale answers.
 */
#include "corrector/trust.h"

#include <algorithm>
#include <limits>

#include "base/text.h"
#include "corrector/distance.h"
#include "corrector/variants.h"

namespace quillora {
namespace {

constexpr std::uint32_t kNearMissFactor = 20;
constexpr float kNearMissDistance = 0.45f;

}  // namespace

std::atomic<bool> PRESERVE_CHAT_SLANG{false};

std::optional<bool> TrustCache::lookup(std::string_view word) const {
  const std::lock_guard lock(mutex_);
  const auto found = answers_.find(word);
  // Empty means not computed yet, which differs from a stored false.
  if (found == answers_.end()) return std::nullopt;
  return found->second;
}

void TrustCache::store(std::string_view word, bool trusted) {
  const std::lock_guard lock(mutex_);
  answers_.insert_or_assign(std::string(word), trusted);
}

std::size_t TrustCache::size() const {
  const std::lock_guard lock(mutex_);
  return answers_.size();
}

TrustCache& TRUST_CACHE() {
  static TrustCache cache;
  return cache;
}

bool has_frequent_near_miss(const Dictionary& dictionary, std::u32string_view chars,
                            std::uint32_t count, std::size_t length) {
  // Multiplied in 64 bits and then capped, since a large count times 20 would wrap round to a low
  // threshold. A count of 500 asks for neighbours of 10000 or more.
  const std::uint64_t wide = std::uint64_t{count} * kNearMissFactor;
  const auto threshold = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(wide, std::numeric_limits<std::uint32_t>::max()));
  return std::ranges::any_of(dictionary.bucket(length), [&](const DictEntry& entry) {
    // The count is compared first, so the costly distance is computed only for frequent entries.
    // The word's own entry cannot match: its count is below 20 times itself.
    return entry.count >= threshold && thai_edit_distance(chars, entry.chars) <= kNearMissDistance;
  });
}

bool WordTrust::is_trusted_word(std::string_view word) const {
  // Comes before the count, so slang passes even when the dictionary lacks it.
  if (preserve_chat_slang() && is_variant_spelling(word)) return true;
  const auto count = dictionary_->count(word);
  if (!count || *count < kMinTrustedCount) return false;
  if (*count >= kAlwaysTrustedCount) return true;
  if (const auto cached = cache_->lookup(word)) return *cached;

  // The scan runs without the lock; two threads may both compute a word and
  // store the same answer.
  const std::u32string chars = to_code_points(word);
  const std::size_t n = chars.size();
  bool trusted = true;
  // One character shorter to one longer: a word of 5 is held against buckets 4, 5 and 6.
  // One-character neighbours are left out, so a word of 2 starts at its own length.
  for (std::size_t length = std::max<std::size_t>(2, n - 1); length <= n + 1; ++length) {
    if (has_frequent_near_miss(*dictionary_, chars, *count, length)) {
      trusted = false;
      break;
    }
  }
  cache_->store(word, trusted);
  return trusted;
}

// The result holds pointers only and reads the flag at each test, so a changed setting also
// reaches objects already made.
WordTrust word_trust() { return WordTrust(DICTIONARY(), TRUST_CACHE(), PRESERVE_CHAT_SLANG); }

bool is_trusted_word(std::string_view word) { return word_trust().is_trusted_word(word); }

}  // namespace quillora
