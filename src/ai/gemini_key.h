// The user's Gemini key: a file readable by the user only, a cache that every
// Gemini call reads, and the test of a key with one real request. The key is
// a secret: it goes to the key file and the request header only; the web UI
// sees at most its last four characters.
#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ai/gemini.h"
#include "base/json.h"

namespace quillora {

struct GeminiKeyStatus {
  bool configured = false;
  // The last four characters of the key, or the whole key when shorter.
  std::optional<std::string> hint;

  bool operator==(const GeminiKeyStatus&) const = default;
};

// {"configured", "hint"}.
Json to_json(const GeminiKeyStatus& status);

// Owns the key file. The file is read once, when the store is made;
// afterwards only store and clear change the cached key. The lock is held
// only to copy or replace it.
class GeminiKeyStore {
 public:
  // Without a data folder there is no key, and none can be stored.
  explicit GeminiKeyStore(std::optional<std::filesystem::path> data_folder);
  GeminiKeyStore(const GeminiKeyStore&) = delete;
  GeminiKeyStore& operator=(const GeminiKeyStore&) = delete;

  std::optional<std::string> cached();
  GeminiKeyStatus status();
  // Stores the trimmed key in the file and the cache; a key that is empty
  // after trimming clears instead.
  std::expected<GeminiKeyStatus, std::string> store(std::string_view key);
  // Deletes the file (a missing one is fine) and forgets the key.
  std::expected<GeminiKeyStatus, std::string> clear();

 private:
  void replace(std::optional<std::string> key);

  const std::optional<std::filesystem::path> path_;
  std::mutex mutex_;
  std::optional<std::string> key_;
};

// The process's key, read from the data folder on first use.
GeminiKeyStore& GEMINI_API_KEY();
// A copy of the process's stored key, or none.
std::optional<std::string> cached_gemini_api_key();

// Fixes the test sample with `api_key` (trimmed) or, when none is given, the
// stored key, on the normalised `model` without a fallback. A given key is
// stored only after the request succeeded. The answer is the fixed sample.
std::expected<std::string, std::string> test_gemini_api(GeminiKeyStore& keys, std::optional<std::string_view> api_key,
                                                        std::string_view model, const GeminiOptions& options = {});

}  // namespace quillora
