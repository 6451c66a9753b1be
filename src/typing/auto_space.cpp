/*
 * Carries one typed word from its verdict to at most one replacement before the caret. A Nothing
 * verdict ends the run early, a Fixed one is used as it stands, and the rest go through the model
 * step, which can block for seconds. EVENT_SEQ ties the stages together: a run keeps the number of
 * the key that started it, and a different count later means the user has typed since. A pause fix
 * is then dropped, while a fix after a Space is matched against the text read back from the
 * application.
 */
#include "typing/auto_space.h"

#include <algorithm>
#include <limits>

#include "app/app.h"
#include "base/diag.h"
#include "base/text.h"
#include "corrector/layout.h"
#include "corrector/segment.h"
#include "memory/typo_memory.h"
#include "typing/accessibility.h"
#include "typing/auto_space_apply.h"
#include "typing/hud.h"
#include "typing/typing_integration.h"
#include "typing/typing_state.h"

namespace quillora {
namespace {

// A kept word needs more than this many characters to reach the AI after a
// pause.
constexpr std::size_t kPauseKeepMinChars = 3;

// AUTO_FIX_IN_FLIGHT for one run with a verdict, taken back whichever way
// the run ends.
class InFlight {
 public:
  // A count rather than a flag, so a run that ends does not clear the mark of another still under
  // way.
  InFlight() { AUTO_FIX_IN_FLIGHT().fetch_add(1); }
  ~InFlight() { AUTO_FIX_IN_FLIGHT().fetch_sub(1); }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;
};

void hud_idle(App& app) { set_hud_state(app, HudStatus::Idle, "", ""); }

// A Fixed verdict skips the model and with it the HUD's "fixing" state, which auto_fix_ai_step
// sets.
std::optional<FixResult> fix_of(App& app, const SettingsSnapshot& settings, const std::string& word,
                                const std::string& recent, bool after_pause, const TypedTextVerdict& verdict,
                                const AutoSpaceAiOptions& options) {
  if (const auto* fixed = std::get_if<TypedTextVerdict::Fixed>(&verdict.value)) {
    return FixResult{word, fixed->text, std::string(fixed->engine), 2};
  }
  return auto_fix_ai_step(app, settings, word, recent, after_pause, verdict, options);
}

}  // namespace

TypedTextVerdict verdict_for_word(AiMode mode, std::string_view word) {
  // Keys typed partly before a layout switch and partly after: fixing one
  // part would keep the other's stray letters, and the AI would guess.
  if (mixes_thai_and_latin(word)) {
    if (std::optional<std::string> whole = convert_mixed_word(word)) {
      return {TypedTextVerdict::Fixed{std::move(*whole), kAutoLayoutEngine}};
    }
    return {TypedTextVerdict::Nothing{}};
  }
  return suggest_for_text(mode, word, apply_personal_typos);
}

TypedTextVerdict filter_after_pause(AiMode mode, std::string_view word, TypedTextVerdict verdict) {
  using V = TypedTextVerdict;
  bool used = false;
  if (const auto* fixed = std::get_if<V::Fixed>(&verdict.value)) {
    // Both spellings must be finished: a half-typed word can convert into something that merely
    // looks complete.
    used = fixed->engine == kAutoLayoutEngine && !is_unfinished_word(fixed->text) && !is_unfinished_word(word);
  } else if (std::holds_alternative<V::Keep>(verdict.value)) {
    // Counts code points, so Thai vowel and tone marks add to the length: "ที่" is 3 and is
    // dropped, a word of 4 passes.
    used = mode == AiMode::GeminiApi && code_point_count(word) > kPauseKeepMinChars && !is_unfinished_word(word);
  } else if (std::holds_alternative<V::SplitCandidates>(verdict.value)) {
    used = !is_unfinished_word(word);
  }
  // SegmentCandidates has no branch above, so it ends here as Nothing too.
  if (!used) return V{V::Nothing{}};
  return verdict;
}

void pause_fix_task(App& app, std::uint64_t seq, AutoSpaceAiOptions options) {
  app.runtime().spawn_after(kPauseFixDelay, [&app, seq, options = std::move(options)] {
    // Checked on waking, since all three can change during the wait. Any later key makes this task
    // stale, so of the tasks started by a run of keys just the last one gets past here.
    if (EVENT_SEQ().load() != seq || FIX_IN_PROGRESS().load() || !app.flags().auto_fix_on_space.load()) return;
    TapState* state = TAP_STATE().load(std::memory_order_acquire);
    if (state == nullptr) return;
    std::string word = state->copy_word_buffer();
    const std::u32string chars = to_code_points(word);
    if (chars.size() < 2 || std::any_of(chars.begin(), chars.end(), is_white_space)) return;
    // Passes on the original seq instead of loading it again, so a key that arrives while the
    // buffers are copied is still noticed before anything is replaced.
    auto_fix_flow(app, std::move(word), state->copy_recent_text(), seq, true, options);
  });
}

void auto_fix_flow(App& app, std::string word, std::string recent, std::uint64_t seq, bool after_pause,
                   const AutoSpaceAiOptions& options) {
  // One snapshot serves the whole run, so the verdict and the model step see the same mode even if
  // the settings change meanwhile.
  const SettingsSnapshot settings = app.state().settings();
  const TimePoint start = app.clock().now();
  TypedTextVerdict verdict = verdict_for_word(settings.ai_mode, word);
  if (after_pause) verdict = filter_after_pause(settings.ai_mode, word, std::move(verdict));
  if (std::holds_alternative<TypedTextVerdict::Nothing>(verdict.value)) return;

  const InFlight in_flight;
  if (app.typing().suggestion_visible()) app.typing().hide_suggestion(app, std::numeric_limits<std::uint64_t>::max());

  const std::optional<FixResult> fix = fix_of(app, settings, word, recent, after_pause, verdict, options);
  // The model step may have left the HUD at "fixing", so a run without a fix must reset it.
  if (!fix) {
    hud_idle(app);
    return;
  }

  if (after_pause) {
    // Any key since the pause may have lengthened the word, and replacing its first part would
    // then hit the wrong text.
    if (EVENT_SEQ().load() != seq) {
      hud_idle(app);
      return;
    }
    if (apply_auto_fix(app, *fix, "", seq, false)) {
      if (TapState* state = TAP_STATE().load(std::memory_order_acquire)) {
        // The buffer still holds the old spelling, which a following Space would judge again. It
        // is cleared only if it still equals the word, so keys typed during the replacement are
        // kept.
        state->clear_word_if_unchanged(word);
        (void)state->push_recent_text(fix->fixed);
      }
    }
    return;
  }

  if (EVENT_SEQ().load() == seq) {
    (void)apply_auto_fix(app, *fix, "", seq, true);
    return;
  }
  // Keys came while the fix was being found: it still fits when the text
  // before the caret ends with the word, its Space and a short tail.
  const std::uint64_t seq2 = EVENT_SEQ().load();
  const std::optional<std::string> text = read_recent_context_job(app.desktop());
  // For the word "teh", text ending in "teh ab" gives the tail "ab". With "teh ab c" the last
  // space follows "ab", not the word, so there is no tail and the fix is skipped.
  if (const std::optional<std::string> tail = text ? text_typed_after_word(*text, word) : std::nullopt) {
    (void)apply_auto_fix(app, *fix, *tail, seq2, true);
    return;
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(app.clock().now() - start);
  log_line("Auto Space skipped (user kept typing): " + word + " -> " + fix->fixed + " after " +
           std::to_string(elapsed.count()) + " ms");
  hud_idle(app);
}

}  // namespace quillora
