#include "settings/settings.h"

namespace quillora {

std::string_view ai_mode_name(AiMode mode) {
  switch (mode) {
    case AiMode::OfflineOnly:
      return "offline_only";
    case AiMode::OllamaFast:
      return "ollama_fast";
    case AiMode::OllamaSmart:
      return "ollama_smart";
    case AiMode::GeminiApi:
      return "gemini_api";
  }
  return "offline_only";
}

AppSettings default_settings() { return AppSettings{}; }

AppSettings apply_ai_mode_model(AppSettings settings) {
  if (settings.ai_mode == AiMode::OllamaFast) settings.ollama_model = kFastOllamaModel;
  if (settings.ai_mode == AiMode::OllamaSmart) settings.ollama_model = kSmartOllamaModel;
  return settings;
}

}  // namespace quillora
