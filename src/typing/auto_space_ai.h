// The model's part in Auto Space: for a misspelt Thai word it chooses among
// the engine's candidates, for a word the engine kept it fixes the word
// directly, each with the model of the user's typo level; fixed rules decide
// which answers are used. Blocks on the model; run it in a runtime task.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "ai/gemini.h"
#include "ai/gemini_key.h"
#include "ai/ollama.h"
#include "corrector/words.h"
#include "settings/fix_result.h"
#include "settings/settings.h"

namespace quillora {

class App;
class Desktop;

// The models' addresses, time-outs and key; tests replace them.
struct AutoSpaceAiOptions {
  // Null: the process's stored key.
  GeminiKeyStore* keys = nullptr;
  // Its choice time-out bounds the local model's choice.
  OllamaOptions ollama{};
  // Its choice time-out bounds Gemini's choice (per model tried).
  GeminiOptions gemini{};
  std::chrono::milliseconds ollama_fix_timeout{5'000};
  std::chrono::milliseconds gemini_fix_timeout{6'000};
};

// The fix the model gives for `word`, or none (after its log line, if any).
// `verdict` is Keep, SplitCandidates or SegmentCandidates; `recent` is the
// context when the text before the caret cannot serve.
std::optional<FixResult> auto_fix_ai_step(App& app, const SettingsSnapshot& settings, std::string_view word,
                                          std::string_view recent, bool after_pause, const TypedTextVerdict& verdict,
                                          const AutoSpaceAiOptions& options = {});

// What stands before the word on its line (at most 100 characters), read
// from the application; `recent` when that cannot be read or is blank.
std::string context_before_caret(Desktop& desktop, std::string_view recent, std::string_view word);

// Whether the word splits wholly into dictionary words of count 50 or more
// (the repetition mark U+0E46 passing on its own): then the word as typed is
// offered to the local model as a choice.
bool segments_into_common_words(std::string_view word);

// The candidates as the log lines show them: ["a", "b"], with quotes,
// backslashes, control characters and combining marks escaped.
std::string debug_list(const std::vector<std::string>& texts);

}  // namespace quillora
