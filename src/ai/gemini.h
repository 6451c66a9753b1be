// Requests to Gemini with the user's own key: one generate-content call with
// its failures sorted into temporary and final ones, and the fix that moves
// on to a second model after a temporary failure. Every call blocks; run
// them on runtime workers.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ai/prompts.h"

namespace quillora {

inline constexpr std::string_view kGeminiBaseUrl = "https://generativelanguage.googleapis.com";
inline constexpr std::string_view kGeminiPrimaryModel = "gemini-3.5-flash-lite";
inline constexpr std::string_view kGeminiSecondModel = "gemini-3.6-flash";
// The service's address and the time-outs of the Gemini operations whose
// callers do not choose their own.
struct GeminiOptions {
  std::string base_url = std::string(kGeminiBaseUrl);
  std::chrono::milliseconds choice_timeout{6'000};
  std::chrono::milliseconds key_test_timeout{15'000};
};

struct GeminiCall {
  // Per request; the fallback gives each model its own.
  std::chrono::milliseconds timeout;
  std::string_view api_key;
  std::string_view model;
  std::string_view system_prompt;
  std::span<const ExamplePair> examples;
  std::string_view user_text;
};

struct GeminiError {
  std::string message;
  // Worth asking another model: a time-out, a quota or a busy server.
  bool temporary = false;

  bool operator==(const GeminiError&) const = default;
};

// The cleaned, non-empty answer, or what went wrong.
using GeminiOutcome = std::expected<std::string, GeminiError>;

struct GeminiAnswer {
  std::string text;
  std::string model;  // the model that answered

  bool operator==(const GeminiAnswer&) const = default;
};

// Trimmed; the retired names and the empty name map to their successors.
std::string normalize_gemini_model(std::string_view model);

// The thinking level the model is asked for, if it takes one.
std::optional<std::string_view> gemini_thinking_level(std::string_view model);

// One request for `call.model` exactly as given.
GeminiOutcome gemini_generate(const GeminiCall& call, const GeminiOptions& options = {});

// Asks the normalised model, then after a temporary failure the other model
// of the pair. Fails without a request when the key is empty.
std::expected<GeminiAnswer, std::string> gemini_fix_with_fallback(const GeminiCall& call,
                                                                   const GeminiOptions& options = {});

// Auto Space's choice for a typed `word` after `context`: Gemini names the
// word meant, among `candidates` or not. None keeps the typed word: an empty
// or unchanged answer, or one that cannot be a fix of the word. Always asks
// the primary model first, whatever the settings say.
std::expected<std::optional<GeminiAnswer>, std::string> gemini_choose_candidate(
    std::string_view api_key, std::string_view context, std::string_view word,
    std::span<const std::string> candidates, bool keep_slang, const GeminiOptions& options = {});

}  // namespace quillora
