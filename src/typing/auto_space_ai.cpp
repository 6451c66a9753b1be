/*
 * Puts one word to a model and lets the answer through only if fixed rules accept it. A Keep
 * verdict asks for a free correction of the word, while both candidate verdicts ask for a pick
 * from a list, with the text before the word as context. Errors, refusals and rejected answers
 * come back as no fix, except that a failed free correction can still fall back on the engine's
 * own text. The HUD is set to "fixing" at the start and left so; the caller resets it when nothing
 * comes back.
 */
#include "typing/auto_space_ai.h"

#include <algorithm>
#include <cstdio>

#include "ai/fix.h"
#include "ai/prompts.h"
#include "app/app.h"
#include "base/diag.h"
#include "base/text.h"
#include "corrector/dictionary.h"
#include "memory/learning.h"
#include "typing/accessibility.h"
#include "typing/hud.h"

namespace quillora {
namespace {

constexpr std::size_t kContextChars = 100;
constexpr std::uint32_t kCommonWordCount = 50;
constexpr char32_t kRepetitionMark = U'\u0E46';
constexpr std::int32_t kDirectFixTokens = 48;

std::uint64_t elapsed_ms(const Clock& clock, TimePoint start) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start);
  // Clamped at zero because a negative difference would turn into a huge unsigned number.
  return static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed.count(), 0));
}

std::string ollama_label(const SettingsSnapshot& settings) {
  // The label is built from the settings after apply_ai_mode_model, so it names the model chosen
  // for the mode.
  return "ollama • " + short_model_name(apply_ai_mode_model(settings).ollama_model);
}

std::string gemini_key(const AutoSpaceAiOptions& options) {
  return (options.keys != nullptr ? options.keys->cached() : cached_gemini_api_key()).value_or(std::string());
}

void escape_into(std::string& out, char32_t c) {
  switch (c) {
    // The backslash is escaped as well, so a typed backslash followed by n cannot be mistaken for
    // a line break in the log.
    case U'\\':
      out += "\\\\";
      return;
    case U'"':
      out += "\\\"";
      return;
    case U'\t':
      out += "\\t";
      return;
    case U'\r':
      out += "\\r";
      return;
    case U'\n':
      out += "\\n";
      return;
    default:
      break;
  }
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || is_grapheme_extend(c)) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(c));
    out += hex;
    return;
  }
  out += to_utf8(c);
}

// The direct fix of a kept word; `offline` is the engine's own fix of it.
std::optional<FixResult> direct_fix(App& app, const SettingsSnapshot& settings, std::string_view word,
                                    std::string_view offline, const AutoSpaceAiOptions& options) {
  const TimePoint start = app.clock().now();
  const std::string_view text = trim(word);
  const PromptSet prompt = single_word_prompt_set();
  // Starts out as an error, so OfflineOnly, which asks no model, takes the same fallback path as a
  // failed request.
  std::expected<std::string, std::string> answer = std::unexpected(std::string("Offline mode does not use AI"));
  std::string engine;
  switch (settings.ai_mode) {
    case AiMode::OllamaFast:
    case AiMode::OllamaSmart:
      answer = ollama_chat({.timeout = options.ollama_fix_timeout,
                            .settings = settings,
                            .system_prompt = prompt.system,
                            .examples = prompt.examples,
                            .user_text = text,
                            .num_predict = kDirectFixTokens});
      engine = ollama_label(settings);
      break;
    case AiMode::GeminiApi: {
      const std::string key = gemini_key(options);
      auto fixed = gemini_fix_with_fallback({.timeout = options.gemini_fix_timeout,
                                             .api_key = key,
                                             .model = kGeminiPrimaryModel,
                                             .system_prompt = prompt.system,
                                             .examples = prompt.examples,
                                             .user_text = text},
                                            options.gemini);
      if (fixed) {
        answer = std::move(fixed->text);
        // Labelled with the model that answered, which after a fallback need not be the primary
        // one.
        engine = gemini_engine_label(fixed->model);
      } else {
        answer = std::unexpected(std::move(fixed.error()));
      }
      break;
    }
    case AiMode::OfflineOnly:
      break;
  }
  if (!answer) {
    log_line("Auto Space Ollama error: " + answer.error());
    // Without an answer the engine's text is the next best fix, but if it equals the word there is
    // nothing to change.
    if (offline == word) return std::nullopt;
    return FixResult{std::string(word), std::string(offline), std::string(kAutoSpaceEngine), 2};
  }
  // An unchanged answer means the model found nothing to fix. Free text can also stray far from
  // the word, so it has to pass the plausibility check before it may replace anything.
  if (*answer == word || !is_plausible_fix(word, *answer)) return std::nullopt;
  return FixResult{std::string(word), std::move(*answer), std::move(engine), elapsed_ms(app.clock(), start)};
}

// A model's pick; from_gemini exempts it from the rank rules that candidate_choice applies to the
// local model.
struct Choice {
  std::string text;
  std::string engine;
  bool from_gemini = false;
};

// `split` tells the two candidate verdicts apart: true for SplitCandidates, false for
// SegmentCandidates. It decides whether the typed word may be offered, which rank rule applies and
// whether a refusal is logged.
std::optional<FixResult> candidate_choice(App& app, const SettingsSnapshot& settings, std::string_view word,
                                          std::string_view recent, bool after_pause,
                                          const std::vector<std::string>& candidates, bool split,
                                          const AutoSpaceAiOptions& options) {
  const std::string context = context_before_caret(app.desktop(), recent, word);
  // Taken after the context is read, so the reported latency leaves out the wait for the other
  // application.
  const TimePoint start = app.clock().now();
  // Holds one of three results: an error, no pick, or a pick. It starts as no pick, which is how
  // OfflineOnly leaves it.
  std::expected<std::optional<Choice>, std::string> outcome = std::optional<Choice>();
  switch (settings.ai_mode) {
    case AiMode::OllamaFast:
    case AiMode::OllamaSmart: {
      const bool offer_typed_word = split && segments_into_common_words(word);
      auto chosen = ollama_choose_candidate(settings, context, word, candidates, offer_typed_word, options.ollama);
      if (!chosen) {
        outcome = std::unexpected(std::move(chosen.error()));
      } else if (*chosen) {
        outcome = Choice{std::move(**chosen), ollama_label(settings), false};
      }
      break;
    }
    case AiMode::GeminiApi: {
      auto chosen =
          gemini_choose_candidate(gemini_key(options), context, word, candidates, settings.preserve_chat_slang,
                                  options.gemini);
      if (!chosen) {
        outcome = std::unexpected(std::move(chosen.error()));
      } else if (*chosen) {
        outcome = Choice{std::move((*chosen)->text), gemini_engine_label((*chosen)->model), true};
      }
      break;
    }
    case AiMode::OfflineOnly:
      break;
  }

  if (!outcome) {
    log_line("Auto Space AI error: " + outcome.error());
    // Unlike direct_fix there is no fallback to the first candidate: without the model's choice
    // the word stays as typed.
    return std::nullopt;
  }
  if (!*outcome) {
    if (split) {
      log_line("Auto kept: " + std::string(word) + " (choices " + debug_list(candidates) + ") ctx=\"" + context +
               "\"");
    }
    return std::nullopt;
  }
  Choice& choice = **outcome;
  if (!choice.from_gemini) {
    // After a pause the local model must agree with the engine's first choice. Of candidates A and
    // B, a pick of B is used after a Space but dropped here. The list must not be empty, as
    // front() is read.
    if (split && after_pause && choice.text != candidates.front()) {
      log_line("Auto (pause) kept: " + std::string(word) + " (AI chose " + choice.text + ", not choice 1)");
      return std::nullopt;
    }
    // Segment candidates count only from the first two places: of A, B and C, a pick of C is
    // turned down. The min keeps the end of the range inside a list of one.
    const auto top_two = candidates.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(2, candidates.size()));
    if (!split && std::find(candidates.begin(), top_two, choice.text) == top_two) {
      log_line("Auto kept: " + std::string(word) + " (AI chose \"" + choice.text + "\", not in top 2 of " +
               debug_list(candidates) + ")");
      return std::nullopt;
    }
  }
  return FixResult{std::string(word), std::move(choice.text), std::move(choice.engine),
                   elapsed_ms(app.clock(), start)};
}

}  // namespace

std::optional<FixResult> auto_fix_ai_step(App& app, const SettingsSnapshot& settings, std::string_view word,
                                          std::string_view recent, bool after_pause, const TypedTextVerdict& verdict,
                                          const AutoSpaceAiOptions& options) {
  set_hud_state(app, HudStatus::Fixing, "กำลังแก้...", " ⋯");
  if (const auto* keep = std::get_if<TypedTextVerdict::Keep>(&verdict.value)) {
    return direct_fix(app, settings, word, keep->text, options);
  }
  if (const auto* split = std::get_if<TypedTextVerdict::SplitCandidates>(&verdict.value)) {
    return candidate_choice(app, settings, word, recent, after_pause, split->texts, true, options);
  }
  if (const auto* segment = std::get_if<TypedTextVerdict::SegmentCandidates>(&verdict.value)) {
    return candidate_choice(app, settings, word, recent, after_pause, segment->texts, false, options);
  }
  // Fixed and Nothing have no model step; auto_fix_flow deals with both before it gets this far.
  return std::nullopt;
}

std::string context_before_caret(Desktop& desktop, std::string_view recent, std::string_view word) {
  const std::optional<std::string> read = read_context_job(desktop);
  if (!read) return std::string(recent);
  // Trimming removes the Space that ended the word, so the text can be compared with the word
  // itself. If the user has typed on, the comparison fails and `recent` is used.
  const std::string_view text = trim_end(*read);
  if (!text.ends_with(word)) return std::string(recent);
  const std::string_view before = text.substr(0, text.size() - word.size());
  const std::size_t newline = before.rfind('\n');
  const std::u32string line = to_code_points(newline == std::string_view::npos ? before : before.substr(newline + 1));
  // Cut by code points, so no UTF-8 sequence is split: a line of 130 characters is taken from
  // index 30, which keeps the 100 nearest the word.
  const std::string context =
      to_utf8(std::u32string_view(line).substr(line.size() > kContextChars ? line.size() - kContextChars : 0));
  if (trim(context).empty()) return std::string(recent);
  return context;
}

bool segments_into_common_words(std::string_view word) {
  const Dictionary& dictionary = DICTIONARY();
  const std::u32string chars = to_code_points(word);
  const std::size_t n = chars.size();
  // reached[i] says that the first i characters split into allowed pieces. Pieces only lead
  // forward, so reached[i] is final by the time the loop comes to i. An empty word counts as
  // split, since reached[0] is true.
  std::vector<bool> reached(n + 1, false);
  reached[0] = true;
  for (std::size_t i = 0; i < n; ++i) {
    if (!reached[i]) continue;
    if (chars[i] == kRepetitionMark) {
      reached[i + 1] = true;
      continue;
    }
    const std::size_t last = std::min(n, i + dictionary.max_len());
    // Pieces start at two characters, so a stray single letter makes the split fail. With words at
    // 0–2 and 2–5, a word of five characters sets reached[2], then reached[5], and passes.
    for (std::size_t j = i + 2; j <= last; ++j) {
      // An end already reached needs no second dictionary lookup; how it was reached does not
      // matter.
      if (reached[j]) continue;
      const std::optional<std::uint32_t> count = dictionary.count(to_utf8(std::u32string_view(chars).substr(i, j - i)));
      if (count && *count >= kCommonWordCount) reached[j] = true;
    }
  }
  return reached[n];
}

std::string debug_list(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ", ";
    out += '"';
    // Goes by code points because escape_into must see a whole character to recognise a combining
    // mark; single UTF-8 bytes would not show it.
    for (const char32_t c : to_code_points(texts[i])) escape_into(out, c);
    out += '"';
  }
  out += ']';
  return out;
}

}  // namespace quillora
