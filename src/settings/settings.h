// The user's settings record. The web UI stores it and pushes it to the
// native side; here it lives in memory only.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/json.h"

namespace quillora {

// The typo level.
enum class AiMode : std::uint8_t {
  OfflineOnly = 0,  // Low
  OllamaFast = 1,   // Medium
  OllamaSmart = 2,  // High
  GeminiApi = 3,    // Max
};

std::string_view ai_mode_name(AiMode mode);

// The typo level from its JSON form: the name as a string, or an object whose
// one key is the name and whose value is null. The older name "ollama" reads
// as OllamaFast. The error is the reader's message.
std::expected<AiMode, std::string> ai_mode_from_value(const ParsedJson& value);

inline constexpr std::string_view kFastOllamaModel = "qwen2.5:1.5b";
inline constexpr std::string_view kSmartOllamaModel = "scb10x/typhoon2.1-gemma3-4b";

struct AppSettings {
  AiMode ai_mode = AiMode::OfflineOnly;
  std::string ollama_url = "http://127.0.0.1:11434";
  std::string ollama_model = std::string(kFastOllamaModel);
  std::string ollama_keep_alive = "5m";
  std::string gemini_model = "gemini-3.5-flash-lite";
  bool auto_fix_on_space = true;
  bool preserve_chat_slang = false;
  bool ghost_text_enabled = true;

  bool operator==(const AppSettings&) const = default;
};

// A copy of the settings taken under the settings lock; a run keeps its copy.
using SettingsSnapshot = AppSettings;

AppSettings default_settings();

// The settings with `ollama_model` replaced by the model the typo level forces.
AppSettings apply_ai_mode_model(AppSettings settings);

// The JSON object with the eight keys in field order.
Json app_settings_to_json(const AppSettings& settings);

// Settings pushed by the web UI: an object (unknown keys ignored) or an array
// of the values in field order. A missing field takes its default, never the
// value held before. The error is the reader's message.
std::expected<AppSettings, std::string> app_settings_from_value(const ParsedJson& value);

}  // namespace quillora
