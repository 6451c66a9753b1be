/*
 * Checks the JSON form of the application settings in both directions, plus the wording of
 * refusals. JSON literals go through json() and then app_settings_from_value, and the outcome is
 * compared with a default_settings() copy changed in a few fields, or with an exact error string.
 * Writing is compared with one fixed compact string, and the last test feeds a written value
 * straight back to the reader.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>

namespace quillora {
namespace {

constexpr const char* kDefaultsJson =
    R"({"ai_mode":"offline_only","ollama_url":"http://127.0.0.1:11434","ollama_model":"qwen2.5:1.5b",)"
    R"("ollama_keep_alive":"5m","gemini_model":"gemini-3.5-flash-lite","auto_fix_on_space":true,)"
    R"("preserve_chat_slang":false,"ghost_text_enabled":true})";

// The text must be valid JSON, since the parse result is dereferenced with no check.
Json json(std::string_view text) { return *parse_json(text); }

TEST(AppSettingsJson, WritesTheEightKeysInFieldOrder) {
  // Comparing the text rather than the values makes a changed key order fail as well as a changed
  // default.
  EXPECT_EQ(dump_compact(app_settings_to_json(default_settings())), kDefaultsJson);
}

TEST(AppSettingsJson, ReadsObjectsAndArraysWithDefaultsForWhatIsMissing) {
  AppSettings custom = default_settings();
  custom.gemini_model = "g";
  AppSettings array_form = default_settings();
  array_form.ai_mode = AiMode::GeminiApi;
  array_form.ollama_url = "http://x";
  AppSettings smart = default_settings();
  smart.ai_mode = AiMode::OllamaSmart;
  smart.ollama_model = "m";
  AppSettings fast = default_settings();
  fast.ai_mode = AiMode::OllamaFast;

  // An array fills the fields by position, in the order they are written: two elements set ai_mode
  // and ollama_url, and the other six fields keep their defaults. A mode may also be an object
  // whose single key is the mode and whose value is null.
  const struct {
    const char* input;
    AppSettings expected;
  } cases[] = {
      {"{}", default_settings()},
      {"[]", default_settings()},
      {R"({"gemini_model":"g","unknown":[1,2]})", custom},
      {R"(["gemini_api","http://x"])", array_form},
      // Reading does not force the model; storing does.
      {R"({"ollama_model":"m","ai_mode":"ollama_smart"})", smart},
      {R"({"ai_mode":"ollama"})", fast},
      {R"({"ai_mode":{"ollama_fast":null}})", fast},
  };
  for (const auto& c : cases) {
    auto read = app_settings_from_value(json(c.input));
    ASSERT_TRUE(read) << c.input << ": " << read.error();
    EXPECT_EQ(*read, c.expected) << c.input;
  }
}

TEST(AppSettingsJson, RefusesWhatItCannotReadWithTheReadersMessage) {
  // Surplus array elements are refused although unknown object keys are skipped: nine values for
  // eight fields give "invalid length 9". Mode names are case-sensitive.
  const struct {
    const char* input;
    const char* error;
  } cases[] = {
      {R"("x")", R"(invalid type: string "x", expected struct AppSettings)"},
      {"5", "invalid type: integer `5`, expected struct AppSettings"},
      {"null", "invalid type: null, expected struct AppSettings"},
      {R"({"ollama_url":null})", "invalid type: null, expected a string"},
      {R"({"auto_fix_on_space":"yes"})", R"(invalid type: string "yes", expected a boolean)"},
      {R"({"ai_mode":"turbo"})",
       "unknown variant `turbo`, expected one of `offline_only`, `ollama`, `ollama_fast`, `ollama_smart`, "
       "`gemini_api`"},
      {R"({"ai_mode":"Ollama_Fast"})",
       "unknown variant `Ollama_Fast`, expected one of `offline_only`, `ollama`, `ollama_fast`, `ollama_smart`, "
       "`gemini_api`"},
      {R"({"ai_mode":{"ollama_fast":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"ai_mode":{}})", "invalid value: map, expected map with a single key"},
      {R"({"ai_mode":{"ollama_fast":null,"gemini_api":null}})", "invalid value: map, expected map with a single key"},
      {R"({"ai_mode":2})", "invalid type: integer `2`, expected string or map"},
      {R"(["offline_only",5])", "invalid type: integer `5`, expected a string"},
      {R"(["offline_only","u","m","5m","g",true,false,true,"extra"])",
       "invalid length 9, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    auto read = app_settings_from_value(json(c.input));
    ASSERT_FALSE(read) << c.input;
    EXPECT_EQ(read.error(), c.error) << c.input;
  }
}

TEST(AppSettingsJson, WhatItWritesReadsBackUnchanged) {
  // Every field differs from its default, so a field lost on writing would read back as the
  // default and fail the comparison.
  AppSettings settings{AiMode::OllamaSmart, "http://h:1", "m", "30m", "g", false, true, false};
  auto read = app_settings_from_value(app_settings_to_json(settings));
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, settings);
}

}  // namespace
}  // namespace quillora
