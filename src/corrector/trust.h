// Whether a dictionary word may be taken as correctly spelt: frequent enough,
// and not within a slip of a far more frequent word of about the same length
// (a rare word one key away from a common one is more likely a typo of it).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "corrector/dictionary.h"

namespace quillora {

// Counts below this are never trusted; from kAlwaysTrustedCount up always.
inline constexpr std::uint32_t kMinTrustedCount = 300;
inline constexpr std::uint32_t kAlwaysTrustedCount = 20000;

// Answers of the near-miss test, which is costly; entries are only added.
class TrustCache {
 public:
  std::optional<bool> lookup(std::string_view word) const;
  void store(std::string_view word, bool trusted);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, bool, TextHash, std::equal_to<>> answers_;
};

// Mirrors the setting preserve_chat_slang: chat-slang variant spellings count
// as correct. Written by the settings update, false until then.
extern std::atomic<bool> PRESERVE_CHAT_SLANG;

// The trust cache of DICTIONARY, created on first use.
TrustCache& TRUST_CACHE();

// True when the bucket of `length` holds an entry at least 20 times as
// frequent as the word (`count`) within distance 0.45 of its characters.
bool has_frequent_near_miss(const Dictionary& dictionary, std::u32string_view chars,
                            std::uint32_t count, std::size_t length);

// The state the trust test reads: a dictionary, the cache of its answers and
// the chat-slang flag. Tests build one over a dictionary of their own.
class WordTrust {
 public:
  WordTrust(const Dictionary& dictionary, TrustCache& cache,
            const std::atomic<bool>& preserve_chat_slang)
      : dictionary_(&dictionary), cache_(&cache), preserve_chat_slang_(&preserve_chat_slang) {}

  const Dictionary& dictionary() const { return *dictionary_; }
  bool preserve_chat_slang() const { return preserve_chat_slang_->load(); }
  bool is_trusted_word(std::string_view word) const;

 private:
  const Dictionary* dictionary_;
  TrustCache* cache_;
  const std::atomic<bool>* preserve_chat_slang_;
};

// DICTIONARY with TRUST_CACHE and PRESERVE_CHAT_SLANG; builds the dictionary.
WordTrust word_trust();

bool is_trusted_word(std::string_view word);

}  // namespace quillora
