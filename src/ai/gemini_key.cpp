#include "ai/gemini_key.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "base/diag.h"
#include "base/files.h"
#include "base/text.h"

namespace quillora {
namespace {

constexpr std::string_view kGeminiKeyFileName = "gemini_api_key";
constexpr std::string_view kNoHome = "หาโฟลเดอร์ HOME ไม่เจอ";
constexpr std::string_view kSaveFailed = "บันทึก API Key ไม่สำเร็จ: ";
constexpr std::string_view kDeleteFailed = "ลบ API Key ไม่สำเร็จ: ";
constexpr std::string_view kNoKeyToTest = "ยังไม่ได้ใส่ Gemini API Key";
constexpr std::size_t kHintLength = 4;
// Keys are a few dozen characters.
constexpr std::size_t kGeminiKeyFileMaxBytes = 64 * 1024;

// A key the file's reader would refuse at the next start is refused now,
// with the limit named. A pasted key may also carry characters no one can see
// (a byte-order mark, a zero-width space, a line break); sent as they are,
// every request fails with a misleading connection error, so they are
// refused with their name.
std::expected<void, std::string> check_key(std::string_view key) {
  if (key.size() > kGeminiKeyFileMaxBytes) {
    return std::unexpected("API Key ยาวเกิน " + std::to_string(kGeminiKeyFileMaxBytes / 1024) +
                           " KiB ซึ่งเป็นขนาดสูงสุดที่โปรแกรมอ่านได้ กรุณาคัดลอก Key ใหม่");
  }
  for (const char32_t c : to_code_points(key)) {
    if (!is_invisible(c)) continue;
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    return std::unexpected("API Key มีอักขระที่มองไม่เห็น (" + std::string(code) + ") กรุณาคัดลอก Key ใหม่");
  }
  return {};
}

GeminiKeyStatus status_of(const std::optional<std::string>& key) {
  if (!key) return {};
  const std::u32string chars = to_code_points(*key);
  const std::size_t start = chars.size() > kHintLength ? chars.size() - kHintLength : 0;
  return {.configured = true, .hint = to_utf8(std::u32string_view(chars).substr(start))};
}

}  // namespace

Json to_json(const GeminiKeyStatus& status) {
  Json json = Json::object();
  json["configured"] = status.configured;
  json["hint"] = status.hint ? Json(*status.hint) : Json(nullptr);
  return json;
}

GeminiKeyStore::GeminiKeyStore(std::optional<std::filesystem::path> data_folder)
    : path_(data_folder ? std::optional(*data_folder / kGeminiKeyFileName) : std::nullopt) {
  if (!path_) return;
  const auto content = read_data_file(*path_, kGeminiKeyFileMaxBytes);
  if (!content) return;
  // Replacement characters would make a key that every request fails with.
  if (!is_valid_utf8(*content)) {
    log_line(path_->string() + " is not UTF-8 text; no Gemini key is used");
    return;
  }
  std::string key(trim(*content));
  if (!key.empty()) key_ = std::move(key);
}

void GeminiKeyStore::replace(std::optional<std::string> key) {
  std::lock_guard lock(mutex_);
  key_ = std::move(key);
}

std::optional<std::string> GeminiKeyStore::cached() {
  std::lock_guard lock(mutex_);
  return key_;
}

GeminiKeyStatus GeminiKeyStore::status() { return status_of(cached()); }

std::expected<GeminiKeyStatus, std::string> GeminiKeyStore::store(std::string_view key) {
  const std::string trimmed(trim(key));
  if (trimmed.empty()) return clear();
  if (auto checked = check_key(trimmed); !checked) return std::unexpected(std::move(checked.error()));
  if (!path_) return std::unexpected(std::string(kNoHome));
  // The file is owner-only before the key is in it, and replaces any older
  // file whole, whatever that file's mode was.
  if (auto made = create_private_folder(path_->parent_path()); !made) {
    return std::unexpected(std::string(kSaveFailed) + made.error());
  }
  if (auto written = write_file_atomically(*path_, trimmed, FileAccess::OwnerOnly); !written) {
    return std::unexpected(std::string(kSaveFailed) + written.error());
  }
  replace(trimmed);
  return status();
}

std::expected<GeminiKeyStatus, std::string> GeminiKeyStore::clear() {
  if (path_) {
    // A file that is not there is no error.
    std::error_code error;
    std::filesystem::remove(*path_, error);
    if (error) {
      return std::unexpected(std::string(kDeleteFailed) + system_error_text(error.value()));
    }
    // Copies of the key: the temporary file of a write that was killed, and
    // a file that was too large to read.
    remove_stale_temporary_files(path_->parent_path(), kGeminiKeyFileName);
    auto kept = *path_;
    kept += ".invalid";
    std::error_code ignored;
    std::filesystem::remove(kept, ignored);
  }
  replace(std::nullopt);
  return status();
}

GeminiKeyStore& GEMINI_API_KEY() {
  static GeminiKeyStore store(data_folder());
  return store;
}

std::optional<std::string> cached_gemini_api_key() { return GEMINI_API_KEY().cached(); }

std::expected<std::string, std::string> test_gemini_api(GeminiKeyStore& keys, std::optional<std::string_view> api_key,
                                                        std::string_view model, const GeminiOptions& options) {
  std::optional<std::string> given;
  if (api_key && !trim(*api_key).empty()) given = std::string(trim(*api_key));
  const std::optional<std::string> key = given ? given : keys.cached();
  if (!key) return std::unexpected(std::string(kNoKeyToTest));
  // Refused before the request, which could not succeed with it.
  if (given) {
    if (auto checked = check_key(*given); !checked) return std::unexpected(std::move(checked.error()));
  }

  const std::string model_name = normalize_gemini_model(model);
  // Always the standard prompt, so a test means the same whatever the settings.
  const PromptSet prompts = fix_prompt_set(false);
  GeminiOutcome answer = gemini_generate(
      {
          .timeout = options.key_test_timeout,
          .api_key = *key,
          .model = model_name,
          .system_prompt = prompts.system,
          .examples = prompts.examples,
          .user_text = kKeyTestSample,
      },
      options);
  if (!answer) return std::unexpected(std::move(answer.error().message));
  if (given) {
    if (auto stored = keys.store(*given); !stored) return std::unexpected(std::move(stored.error()));
  }
  return std::move(*answer);
}

}  // namespace quillora
