#include "typing/auto_space_apply.h"

#include <algorithm>
#include <limits>

#include "app/app.h"
#include "app/history.h"
#include "base/diag.h"
#include "base/text.h"
#include "corrector/words.h"
#include "typing/accessibility.h"
#include "typing/follow_ups.h"
#include "typing/glow.h"
#include "typing/hud.h"
#include "typing/input_source.h"
#include "typing/last_fix.h"
#include "typing/typing_integration.h"
#include "typing/typing_state.h"

namespace quillora {
namespace {

// Tries of one fix while the user goes on typing after its Space.
constexpr int kAutoFixAttempts = 3;

std::string_view fix_kind(std::string_view engine) {
  if (engine == kAutoSpaceEngine) return "Auto Space";
  if (engine == kAutoLayoutEngine) return "Auto Layout";
  return engine;
}

}  // namespace

std::optional<std::string> text_typed_after_word(std::string_view text, std::string_view word) {
  const std::size_t space = text.rfind(' ');
  if (space == std::string_view::npos) return std::nullopt;
  if (!text.substr(0, space).ends_with(word)) return std::nullopt;
  const std::u32string tail = to_code_points(text.substr(space + 1));
  if (tail.empty() || tail.size() > kMaxTailChars) return std::nullopt;
  if (std::any_of(tail.begin(), tail.end(), is_white_space)) return std::nullopt;
  return std::string(text.substr(space + 1));
}

bool apply_auto_fix(App& app, const FixResult& fix, std::string_view tail, std::uint64_t seq, bool with_space) {
  if (EVENT_SEQ().load() != seq) return false;
  std::optional<FixInProgressGuard> busy = FixInProgressGuard::try_take(FixInProgressGuard::Keys::None);
  if (!busy) return false;
  Desktop& desktop = app.desktop();

  // Nothing is sent where the text cannot be read, or into a terminal.
  if (!may_work_in_focused_field(desktop, "Auto Space")) return false;
  // A word the tap saw only the end of (its first keys passed before the
  // desktop could tell the field was no password field) is never fixed: the
  // fix would leave its start in front, a word in two scripts.
  if (const std::optional<std::string> text = read_recent_context_job(desktop)) {
    const std::string seen = fix.original + (with_space ? " " + std::string(tail) : std::string());
    if (text->ends_with(seen) && ends_with_letter(std::string_view(*text).substr(0, text->size() - seen.size()))) {
      log_line("Auto Space did not fix " + fix.original + " -> " + fix.fixed +
               ": the word goes on before what was seen of it");
      return false;
    }
  }
  // A fix out of the wrong layout switches the layout with the replacement:
  // every key typed after the word's Space is the user's next word, meant
  // in the new layout. The keys the desktop holds meanwhile come out in it,
  // and the tail already typed is retyped in it.
  const std::optional<std::string_view> language = layout_language_after_fix(fix.original, fix.fixed);
  const std::optional<std::string> input_source =
      language ? input_source_for_language(desktop, *language) : std::nullopt;
  // The tail moves with the replacement: the desktop replaces only text
  // right before the caret, and only while it is what we expect.
  std::string typed_on(tail);
  std::string new_tail;
  ReplaceOutcome outcome = ReplaceOutcome::TextMoved;
  for (int attempt = 0; attempt < kAutoFixAttempts; ++attempt) {
    new_tail = input_source ? typed_in_layout(*language, typed_on) : typed_on;
    const std::string suffix = with_space ? " " + typed_on : "";
    const std::string new_suffix = with_space ? " " + new_tail : "";
    outcome = desktop.replace_text_before_caret(to_utf16(fix.original + suffix), to_utf16(fix.fixed + new_suffix),
                                                input_source.value_or(""));
    if (outcome != ReplaceOutcome::TextMoved || !with_space) break;
    // The user typed on after the Space meanwhile: the fix still fits after
    // a short tail without white space.
    const std::optional<std::string> text = read_recent_context_job(desktop);
    std::optional<std::string> longer = text ? text_typed_after_word(*text, fix.original) : std::nullopt;
    if (!longer) break;
    typed_on = std::move(*longer);
  }
  suggest_input_method_after(app, outcome);
  if (outcome != ReplaceOutcome::Replaced) {
    log_line("Auto Space did not fix " + fix.original + " -> " + fix.fixed + ": " +
             std::string(why_not_replaced(outcome)));
    return false;
  }

  FIX_GENERATION().fetch_add(1);
  if (input_source) {
    // The tap read the keys typed after the Space in the old layout.
    TapState* state = TAP_STATE().load(std::memory_order_acquire);
    if (state != nullptr && with_space) {
      state->rewrite_word_buffer([&](std::string_view word) { return typed_in_layout(*language, word); });
    }
  }
  if (app.typing().suggestion_visible()) app.typing().hide_suggestion(app, std::numeric_limits<std::uint64_t>::max());
  busy->release();

  log_line("Auto fixed" + std::string(with_space ? "" : " after pause") + ": " + fix.original + " -> " + fix.fixed +
           " (" + fix.engine + ", " + std::to_string(fix.latency_ms) + " ms)");
  if (input_source) log_layout_switch(*input_source);
  spawn_glow(app, fix.fixed, with_space ? " " + new_tail : "");
  record_last_fix(fix.original, fix.fixed, with_space);
  set_hud_state(app, HudStatus::Done, std::string(fix_kind(fix.engine)) + " • " + fix.fixed, " ✓");
  spawn_hud_idle(app, kAutoFixHudIdle);
  record_history(app, fix, "autospace");
  return true;
}

}  // namespace quillora
