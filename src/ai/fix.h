// The fix of a whole text at the user's typo level: offline word fixes, then
// at the higher levels a model on the local server or Gemini; or a plain
// conversion between the US and Kedmanee layouts. Blocks on the model call;
// run it on a runtime worker.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "ai/gemini.h"
#include "ai/gemini_key.h"
#include "memory/typo_memory.h"
#include "runtime/clock.h"
#include "settings/fix_result.h"
#include "settings/settings.h"

namespace quillora {

struct FixOptions {
  std::chrono::milliseconds ollama_timeout{20'000};
  std::chrono::milliseconds gemini_timeout{7'000};  // for each model tried
  GeminiOptions gemini{};
};

// What a fix reads and changes besides its arguments.
struct FixContext {
  Clock& clock;  // latency is measured on its monotonic time
  GeminiKeyStore& keys;
  TypoMemory& memory;  // applied before the offline fixes, taught by model answers
  FixOptions options{};
};

// `settings` is the caller's copy, taken once for this fix. A model failure
// is the answer: there is no falling back to the offline result.
std::expected<FixResult, std::string> fix_text_dispatch(std::string_view text, bool layout_only,
                                                        const SettingsSnapshot& settings, const FixContext& context);

// The model name for labels: the part after the last "/", trimmed, without
// ":latest" and without "gemini-".
std::string short_model_name(std::string_view model);

// "gemini • " and the short name of the model that answered, with
// " (fallback)" unless it is the primary model.
std::string gemini_engine_label(std::string_view model);

}  // namespace quillora
