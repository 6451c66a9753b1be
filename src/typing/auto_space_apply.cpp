#include "typing/auto_space_apply.h"

#include <algorithm>
#include <limits>

#include "app/app.h"
#include "app/history.h"
#include "base/diag.h"
#include "base/text.h"
#include "corrector/words.h"
#include "typing/accessibility.h"
#include "typing/clipboard.h"
#include "typing/glow.h"
#include "typing/hud.h"
#include "typing/input_source.h"
#include "typing/key_synthesis.h"
#include "typing/last_fix.h"
#include "typing/typing_integration.h"
#include "typing/typing_state.h"

namespace quillora {
namespace {

// The most Shift+Left presses a word gets: the word buffer's limit.
constexpr std::size_t kMaxWordSteps = 64;

// A key that cannot be sent is skipped; the others still go.
void press(App& app, std::uint16_t key_code, std::uint64_t flags, std::size_t times) {
  for (std::size_t i = 0; i < times; ++i) (void)tap_key(app.desktop(), app.clock(), key_code, flags);
}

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
  std::optional<FixInProgressGuard> busy = FixInProgressGuard::try_take();
  if (!busy) return false;
  Desktop& desktop = app.desktop();

  // A click or a caret move since the word was typed would make the steps
  // below select other text: the text before the caret must still end with
  // what is to be replaced, and without it nothing is sent.
  if (!may_work_in_focused_field(desktop, "Auto Space")) return false;
  const std::string replaced = with_space ? fix.original + " " + std::string(tail) : fix.original;
  if (const std::optional<std::string> before = read_recent_context_job(desktop);
      !before || !before->ends_with(replaced)) {
    return false;
  }

  FIX_GENERATION().fetch_add(1);
  if (app.typing().suggestion_visible()) app.typing().hide_suggestion(app, std::numeric_limits<std::uint64_t>::max());

  const std::size_t tail_steps = caret_steps(tail);
  press(app, keys::kLeft, 0, tail_steps);
  const std::size_t word_steps =
      std::clamp<std::size_t>(caret_steps(fix.original), 1, kMaxWordSteps) + (with_space ? 1 : 0);
  press(app, keys::kLeft, kFlagShift, word_steps);

  SavedClipboard saved = read_clipboard_text(desktop);
  const auto pasted = paste_text(desktop, app.clock(), with_space ? fix.fixed + " " : fix.fixed);
  if (!pasted) {
    restore_clipboard(desktop, saved);
    // Collapse the selection at its end and go back after the tail, so the
    // user's next key cannot replace the word.
    press(app, keys::kRight, 0, 1 + tail_steps);
    app.clock().sleep_for(kSynthesisedKeysSettle);
    return false;
  }
  app.clock().sleep_for(kAutoFixPasteSettle);
  press(app, keys::kRight, 0, tail_steps);
  app.clock().sleep_for(kSynthesisedKeysSettle);
  busy->release();

  spawn_clipboard_restore(desktop, app.runtime(), std::move(saved), *pasted);
  log_line("Auto fixed" + std::string(with_space ? "" : " after pause") + ": " + fix.original + " -> " + fix.fixed +
           " (" + fix.engine + ", " + std::to_string(fix.latency_ms) + " ms)");
  spawn_glow(app, fix.fixed, with_space ? " " + std::string(tail) : "");
  record_last_fix(fix.original, fix.fixed, with_space);
  switch_layout_after_fix(app, fix.original, fix.fixed);
  set_hud_state(app, HudStatus::Done, std::string(fix_kind(fix.engine)) + " • " + fix.fixed, " ✓");
  spawn_hud_idle(app, kAutoFixHudIdle);
  record_history(app, fix, "autospace");
  return true;
}

}  // namespace quillora
