/*
 * Turns a whole text into a corrected one and reports which engine did it and how long it took. A
 * layout-only request is answered by key mapping alone, before typo memory or a model is touched.
 * Otherwise the text goes through the offline word fixes with typo memory applied, and that result
 * is returned as it is or sent to the model the level selects. Learning runs only after a
 * successful model answer, so a failed call teaches nothing.
 */
#include "ai/fix.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "ai/ollama.h"
#include "ai/prompts.h"
#include "base/text.h"
#include "corrector/layout.h"
#include "corrector/words.h"
#include "memory/learning.h"

namespace quillora {
namespace {

constexpr std::string_view kNothingToFix = "ไม่มีข้อความสำหรับแก้ไข";
constexpr std::string_view kLayoutEngine = "layout";
constexpr std::string_view kOfflineEngine = "offline";
constexpr std::string_view kLayoutOfflineEngine = "layout+offline";

// A layout-only fix converts towards English when Thai letters outnumber
// Latin ones, otherwise (ties included) towards Thai.
bool mostly_thai(std::string_view text) {
  // Characters outside both ranges, such as spaces, ASCII digits and punctuation, count for
  // neither side. Three Thai letters and two Latin ones give true; one of each gives false.
  std::size_t thai = 0;
  std::size_t latin = 0;
  for (const char32_t c : to_code_points(text)) {
    if (c >= U'\u0E01' && c <= U'\u0E5B') {
      ++thai;
    } else if ((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z')) {
      ++latin;
    }
  }
  return thai > latin;
}

// Room for the fixed text with some slack, so a chatty model is cut short.
std::int32_t local_fix_num_predict(std::string_view text) {
  const std::size_t n = code_point_count(text);
  // Ten characters give 44, raised to 48; 100 give 224; from 180 on the result stays at 384.
  return static_cast<std::int32_t>(std::clamp<std::size_t>(2 * n + 24, 48, 384));
}

std::string gemini_label(std::string_view model, bool fallback) {
  std::string label = "gemini • " + short_model_name(model);
  if (fallback) label += " (fallback)";
  return label;
}

}  // namespace

std::string short_model_name(std::string_view model) {
  // Trimming comes before the suffix and prefix checks, since an outer space would hide them:
  // "models/gemini-3.6-flash " ends as "3.6-flash".
  if (const std::size_t slash = model.rfind('/'); slash != std::string_view::npos) model.remove_prefix(slash + 1);
  model = trim(model);
  if (model.ends_with(":latest")) model.remove_suffix(std::string_view(":latest").size());
  if (model.starts_with("gemini-")) model.remove_prefix(std::string_view("gemini-").size());
  return std::string(model);
}

// The fallback mark depends on the primary model alone here; fix_text_dispatch compares with the
// configured model instead, so there a chosen second model carries no mark.
std::string gemini_engine_label(std::string_view model) { return gemini_label(model, model != kGeminiPrimaryModel); }

std::expected<FixResult, std::string> fix_text_dispatch(std::string_view text, bool layout_only,
                                                        const SettingsSnapshot& settings, const FixContext& context) {
  const TimePoint start = context.clock.now();
  // A negative elapsed time is raised to 0, as the unsigned cast would otherwise turn it into a
  // huge latency.
  const auto finish = [&](std::string fixed, std::string engine) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(context.clock.now() - start);
    return FixResult{
        .original = std::string(text),
        .fixed = std::move(fixed),
        .engine = std::move(engine),
        .latency_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed.count(), 0)),
    };
  };

  if (trim(text).empty()) return std::unexpected(std::string(kNothingToFix));

  if (layout_only) {
    // The whole untrimmed text, so surrounding white space stays.
    return finish(mostly_thai(text) ? map_th_to_en(text) : map_en_to_th(text), std::string(kLayoutEngine));
  }

  const FixedWords offline =
      fix_words(text, [&context](std::string_view words) { return context.memory.apply(words); });
  const PromptSet prompts = fix_prompt_set(settings.preserve_chat_slang);
  std::string answer;
  std::string engine;
  switch (settings.ai_mode) {
    case AiMode::OfflineOnly:
      return finish(offline.text,
                    std::string(offline.layout_changed ? kLayoutOfflineEngine : kOfflineEngine));
    case AiMode::OllamaFast:
    case AiMode::OllamaSmart: {
      auto chat = ollama_chat({
          .timeout = context.options.ollama_timeout,
          .settings = settings,
          .system_prompt = prompts.system,
          .examples = prompts.examples,
          .user_text = offline.text,
          .num_predict = local_fix_num_predict(offline.text),
      });
      if (!chat) return std::unexpected(std::move(chat.error()));
      answer = std::move(*chat);
      // The model the level forces, as the chat request named it.
      engine = "ollama • " + short_model_name(apply_ai_mode_model(settings).ollama_model);
      break;
    }
    case AiMode::GeminiApi: {
      // GeminiCall holds views, so the key needs a named copy that outlives the call. With no
      // cached key it is empty, which the fallback function refuses without a request.
      const std::string key = context.keys.cached().value_or(std::string());
      auto fixed = gemini_fix_with_fallback(
          {
              .timeout = context.options.gemini_timeout,
              .api_key = key,
              .model = settings.gemini_model,
              .system_prompt = prompts.system,
              .examples = prompts.examples,
              .user_text = offline.text,
          },
          context.options.gemini);
      if (!fixed) return std::unexpected(std::move(fixed.error()));
      answer = std::move(fixed->text);
      // The setting is normalised before the comparison, because a retired name answered by its
      // successor is no fallback: "gemini-2.5-flash" answered by "gemini-3.6-flash" gets no mark.
      engine = gemini_label(fixed->model, fixed->model != normalize_gemini_model(settings.gemini_model));
      break;
    }
  }
  // What the model was sent is the text after the offline fixes.
  learn_from_correction(context.memory, offline.text, answer);
  // The answer is moved away here, so learning has to come first.
  return finish(std::move(answer), std::move(engine));
}

}  // namespace quillora
