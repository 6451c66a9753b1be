/*
 * Converts the application's settings to and from JSON. Reading starts from the defaults and runs
 * values through kFields, a table that pairs each key with a type-checking reader. An object is
 * matched by key and an array by position, and the first bad value ends the read with its error.
 * Writing names each key directly, so the spellings there and in the table must agree for settings
 * to read back.
 */
#include "settings/settings.h"

#include <array>

namespace quillora {
namespace {

using FieldResult = std::expected<void, std::string>;

std::expected<AiMode, std::string> ai_mode_from_name(const std::string& name) {
  if (name == "offline_only") return AiMode::OfflineOnly;
  // "ollama" is a second spelling for reading only: ai_mode_name writes the mode back as
  // "ollama_fast".
  if (name == "ollama" || name == "ollama_fast") return AiMode::OllamaFast;
  if (name == "ollama_smart") return AiMode::OllamaSmart;
  if (name == "gemini_api") return AiMode::GeminiApi;
  return std::unexpected("unknown variant `" + name +
                         "`, expected one of `offline_only`, `ollama`, `ollama_fast`, `ollama_smart`, "
                         "`gemini_api`");
}

// Adapts ai_mode_from_value to the signature the table needs. The settings change only when the
// value was good.
FieldResult read_ai_mode(AppSettings& settings, const ParsedJson& value) {
  auto mode = ai_mode_from_value(value);
  if (!mode) return std::unexpected(mode.error());
  settings.ai_mode = *mode;
  return {};
}

// The member is a template argument, so each instance is a plain function that fits Field::read
// without capturing anything.
template <std::string AppSettings::*Member>
FieldResult read_text(AppSettings& settings, const ParsedJson& value) {
  if (!value.is_string()) return std::unexpected(json_type_error(value, "a string"));
  settings.*Member = value.get<std::string>();
  return {};
}

template <bool AppSettings::*Member>
FieldResult read_flag(AppSettings& settings, const ParsedJson& value) {
  // No conversion is tried: 1 or "true" is an error, as is null.
  if (!value.is_boolean()) return std::unexpected(json_type_error(value, "a boolean"));
  settings.*Member = value.get<bool>();
  return {};
}

// One row per setting. A row's index is also its position in the array form, so moving or
// inserting rows changes what stored arrays mean.
struct Field {
  const char* key;
  FieldResult (*read)(AppSettings&, const ParsedJson&);
};

// Field order: the order of the JSON keys and of the array form.
constexpr std::array<Field, 8> kFields{{
    {"ai_mode", read_ai_mode},
    {"ollama_url", read_text<&AppSettings::ollama_url>},
    {"ollama_model", read_text<&AppSettings::ollama_model>},
    {"ollama_keep_alive", read_text<&AppSettings::ollama_keep_alive>},
    {"gemini_model", read_text<&AppSettings::gemini_model>},
    {"auto_fix_on_space", read_flag<&AppSettings::auto_fix_on_space>},
    {"preserve_chat_slang", read_flag<&AppSettings::preserve_chat_slang>},
    {"ghost_text_enabled", read_flag<&AppSettings::ghost_text_enabled>},
}};

}  // namespace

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
  // Reached only by a value that is none of the enumerators, such as one made by a cast.
  return "offline_only";
}

// Accepts a mode as a string or as an object whose single key is the name and whose value is null:
// "gemini_api" and {"gemini_api": null} give the same mode. An empty object or one with two keys
// fails. An unknown name is reported before a value that is not null.
std::expected<AiMode, std::string> ai_mode_from_value(const ParsedJson& value) {
  if (value.is_string()) return ai_mode_from_name(value.get<std::string>());
  if (value.is_object()) {
    if (value.size() != 1) return std::unexpected("invalid value: map, expected map with a single key");
    const auto entry = value.begin();
    auto mode = ai_mode_from_name(entry.key());
    if (!mode) return mode;
    if (!entry.value().is_null()) return std::unexpected(json_type_error(entry.value(), "unit"));
    return mode;
  }
  return std::unexpected(json_type_error(value, "string or map"));
}

AppSettings default_settings() { return AppSettings{}; }

// Replaces whatever model was set when the mode is one of the two Ollama modes; the other modes
// keep it. Reading settings from JSON does not call this, so a stored model comes back unchanged.
AppSettings apply_ai_mode_model(AppSettings settings) {
  if (settings.ai_mode == AiMode::OllamaFast) settings.ollama_model = kFastOllamaModel;
  if (settings.ai_mode == AiMode::OllamaSmart) settings.ollama_model = kSmartOllamaModel;
  return settings;
}

Json app_settings_to_json(const AppSettings& settings) {
  Json json = Json::object();
  json["ai_mode"] = ai_mode_name(settings.ai_mode);
  json["ollama_url"] = settings.ollama_url;
  json["ollama_model"] = settings.ollama_model;
  json["ollama_keep_alive"] = settings.ollama_keep_alive;
  json["gemini_model"] = settings.gemini_model;
  json["auto_fix_on_space"] = settings.auto_fix_on_space;
  json["preserve_chat_slang"] = settings.preserve_chat_slang;
  json["ghost_text_enabled"] = settings.ghost_text_enabled;
  return json;
}

std::expected<AppSettings, std::string> app_settings_from_value(const ParsedJson& value) {
  AppSettings settings = default_settings();
  if (value.is_object()) {
    // Goes over the table, not the object: unknown keys are ignored, missing ones keep their
    // defaults, and of several bad values the one earliest in the table is reported.
    for (const Field& field : kFields) {
      const auto found = value.find(field.key);
      if (found == value.end()) continue;
      if (auto read = field.read(settings, *found); !read) return std::unexpected(read.error());
    }
    return settings;
  }
  if (value.is_array()) {
    // Also keeps kFields[i] below in range. Nine elements fail, while a shorter array sets only
    // the leading fields: two elements set ai_mode and ollama_url and leave six defaults.
    if (value.size() > kFields.size()) {
      return std::unexpected("invalid length " + std::to_string(value.size()) +
                             ", expected fewer elements in array");
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (auto read = kFields[i].read(settings, value[i]); !read) return std::unexpected(read.error());
    }
    return settings;
  }
  return std::unexpected(json_type_error(value, "struct AppSettings"));
}

}  // namespace quillora
