#include "typing/shortcut_flows.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <variant>

#include "app/app.h"
#include "app/app_context.h"
#include "app/consent_commands.h"
#include "app/history.h"
#include "base/diag.h"
#include "base/text.h"
#include "typing/accessibility.h"
#include "typing/clipboard.h"
#include "typing/hud.h"
#include "typing/key_synthesis.h"
#include "typing/typing_state.h"

namespace quillora {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kFixModifierWait{500};
constexpr milliseconds kSelectModifierWait{400};
constexpr milliseconds kDoneIdle{1300};
constexpr milliseconds kNothingToUndoIdle{1400};
// Selections by Shift+Left are bounded: each press costs a key tap.
constexpr std::size_t kPreviousWordStepLimit = 300;

constexpr std::uint64_t kCommandShift = kFlagCommand | kFlagShift;

constexpr std::string_view kNothingToUndo = "ไม่มีรายการให้ย้อนกลับ";
constexpr std::string_view kCannotFixInPlace = "แอปนี้ไม่รองรับการแก้ข้อความในที่";

// What the text collection gave: a failure's message, nothing, or a text.
struct Failure {
  std::string message;
};
using Collected = std::variant<Failure, std::optional<std::string>>;

Collected from_copy(std::expected<std::optional<std::string>, std::string> copied) {
  if (!copied) return Failure{std::move(copied.error())};
  return std::move(*copied);
}

// A key, then a copy of what it selected.
Collected select_and_copy(Desktop& desktop, Clock& clock, std::uint16_t key_code, std::uint64_t flags) {
  if (auto tapped = tap_key(desktop, clock, key_code, flags); !tapped) return Failure{tapped.error()};
  return from_copy(copy_selection(desktop, clock));
}

bool is_blank(std::string_view text) { return trim(text).empty(); }

// The selection; with the caret in a line copied whole, that line up to the
// caret; with nothing selected, the whole field. A Max run takes only an
// explicit selection.
Collected collect_text(Desktop& desktop, Clock& clock, std::optional<std::int64_t> selection_length, bool max_run) {
  const auto whole_field = [&]() -> Collected {
    if (max_run) return std::nullopt;
    return select_and_copy(desktop, clock, keys::kA, kFlagCommand);
  };
  if (selection_length == 0) return whole_field();
  auto copied = copy_selection(desktop, clock);
  if (!copied) return Failure{std::move(copied.error())};
  if (!*copied || is_blank(**copied)) return whole_field();
  // Some applications copy the caret's whole line when nothing is selected.
  if (!selection_length && (*copied)->ends_with('\n')) {
    if (max_run) return std::nullopt;
    return select_and_copy(desktop, clock, keys::kLeft, kCommandShift);
  }
  return std::move(*copied);
}

void show_main_window(App& app) {
  if (Window* main = app.backend().window(kMainWindow)) {
    (void)app.backend().post_to_main([main] {
      (void)main->show();
      (void)main->set_focus();
    });
  }
}

// A flow's start: FIX_IN_PROGRESS taken (none while another flow holds
// it), suggestion work started before it made stale, and the Accessibility
// permission there (its absence reported, the flag released).
std::optional<FixInProgressGuard> begin_flow(App& app, bool show_main_window_when_missing) {
  auto flag = FixInProgressGuard::try_take();
  if (!flag) return std::nullopt;
  FIX_GENERATION().fetch_add(1);
  if (!ensure_accessibility(app, show_main_window_when_missing)) return std::nullopt;
  return flag;
}

void tap_repeatedly(Desktop& desktop, Clock& clock, std::uint16_t key_code, std::uint64_t flags, std::size_t times) {
  // A failed press is skipped; the others still select.
  for (std::size_t i = 0; i < times; ++i) (void)tap_key(desktop, clock, key_code, flags);
}

}  // namespace

void shortcut_fix_flow(App& app, const FlowServices& services, bool layout_only, std::optional<AiMode> mode_override) {
  const auto flag = begin_flow(app, true);
  if (!flag) return;
  // Its copy, select-all and paste keys would reach a program that takes
  // them for other things (Ctrl+C stops the program running in a terminal).
  if (!may_work_in_focused_field(app.desktop(), "Shortcut fix")) {
    report_shortcut_error(app, kCannotFixInPlace, " !");
    return;
  }

  const bool max_run = mode_override == AiMode::GeminiApi;
  if (max_run && !HIGH_SHORTCUT_CONSENT().load()) {
    show_main_window(app);
    (void)app.backend().emit("high-consent-request", Json(nullptr));
    return;
  }
  if (layout_only) {
    set_hud_state(app, HudStatus::Loading, "กำลังสลับแป้น...", " ⏳ กำลังแก้...");
  } else if (max_run) {
    set_hud_state(app, HudStatus::Loading, "กำลังส่งไป Gemini...", " ⏳ Gemini...");
  } else {
    set_hud_state(app, HudStatus::Loading, "กำลังแก้คำ...", " ⏳ กำลังแก้...");
  }

  Desktop& desktop = app.desktop();
  Clock& clock = app.clock();
  wait_modifiers_released(desktop, clock, kFixModifierWait);
  const SavedClipboard saved = read_clipboard_text(desktop);
  const std::optional<std::int64_t> selection_length = selection_length_job(desktop);
  Collected collected = collect_text(desktop, clock, selection_length, max_run);

  const auto fail = [&](std::string_view message, std::string title) {
    restore_clipboard(desktop, saved);
    report_shortcut_error(app, message, std::move(title));
  };
  if (const auto* failure = std::get_if<Failure>(&collected)) return fail(failure->message, " !");
  const std::optional<std::string>& text = std::get<std::optional<std::string>>(collected);
  if (!text || is_blank(*text)) {
    return fail(max_run ? "เลือกข้อความที่จะส่งไป Gemini ก่อน" : "ไม่พบข้อความในช่องพิมพ์", " !");
  }

  SettingsSnapshot settings = app.state().settings();
  if (mode_override) settings.ai_mode = *mode_override;
  const FixContext context{.clock = clock, .keys = services.keys, .memory = services.memory, .options = services.fix};
  auto result = fix_text_dispatch(*text, layout_only, settings, context);
  if (!result) return fail(result.error(), " ! ผิดพลาด");
  auto pasted = paste_text(desktop, clock, result->fixed);
  if (!pasted) return fail(pasted.error(), " !");
  spawn_clipboard_restore(desktop, app.runtime(), saved, *pasted);

  const std::string latency = std::to_string(result->latency_ms);
  log_line("Shortcut fixed: " + result->original + " -> " + result->fixed + " (" + result->engine + ", " + latency +
           " ms)");
  services.effects.spawn_glow(app, result->fixed, "");
  record_last_fix(result->original, result->fixed, false);
  services.effects.switch_layout_after_fix(app, result->original, result->fixed);
  set_hud_state(app, HudStatus::Done, result->engine + " (" + latency + " ms)", " ✓");
  spawn_hud_idle(app, kDoneIdle);
  record_history(app, *result, "shortcut");
}

// ---- Undo

void undo_last_fix(App& app) {
  const auto flag = begin_flow(app, false);
  if (!flag) return;

  if (!may_work_in_focused_field(app.desktop(), "Undo")) return;
  std::optional<LastFix> fix = take_last_fix();
  // Only the fix itself, still right before the caret, is put back.
  const std::string space = fix && fix->with_space ? " " : "";
  const ReplaceOutcome outcome =
      fix ? app.desktop().replace_text_before_caret(to_utf16(fix->replacement + space), to_utf16(fix->original + space))
          : ReplaceOutcome::TextMoved;
  if (outcome != ReplaceOutcome::Replaced) {
    // The application may answer later: the fix can still be undone then.
    if (outcome == ReplaceOutcome::Unavailable) put_back_last_fix(std::move(*fix));
    set_hud_state(app, HudStatus::Error, kNothingToUndo, " !");
    spawn_hud_idle(app, kNothingToUndoIdle);
    return;
  }
  set_hud_state(app, HudStatus::Done, "↶ ย้อนกลับคำเดิมแล้ว", " ↶");
  spawn_hud_idle(app, kDoneIdle);
}

// ---- Previous word

namespace {

bool is_separator(char32_t c) { return c == U' ' || c == U'\t'; }

}  // namespace

std::optional<std::size_t> last_word_steps(std::string_view text) {
  const std::u32string chars = to_code_points(text);
  if (std::none_of(chars.begin(), chars.end(), is_separator)) return std::nullopt;
  std::size_t end = chars.size();
  while (end > 0 && is_separator(chars[end - 1])) --end;
  const std::size_t trailing = chars.size() - end;
  std::size_t start = end;
  while (start > 0 && !is_separator(chars[start - 1])) --start;
  if (start == 0) return std::nullopt;
  const std::size_t word_steps = caret_steps(to_utf8(std::u32string_view(chars).substr(start, end - start)));
  return std::max<std::size_t>(word_steps + trailing, 1);
}

std::optional<std::size_t> previous_word_steps(std::string_view line, std::optional<std::string_view> selected) {
  if (!selected || selected->empty() || !line.ends_with(*selected)) return last_word_steps(line);
  if (line == *selected) return std::nullopt;
  const std::optional<std::size_t> before = last_word_steps(line.substr(0, line.size() - selected->size()));
  if (!before) return std::nullopt;
  return *before + caret_steps(*selected);
}

void highlight_previous_word(App& app) {
  const auto flag = begin_flow(app, true);
  if (!flag) return;

  Desktop& desktop = app.desktop();
  Clock& clock = app.clock();
  if (!may_work_in_focused_field(desktop, "Previous word selection")) return;
  wait_modifiers_released(desktop, clock, kSelectModifierWait);
  const SavedClipboard saved = read_clipboard_text(desktop);
  const std::optional<std::int64_t> selection_length = selection_length_job(desktop);
  std::optional<std::string> selected;
  if (selection_length != 0) {
    if (auto copied = copy_selection(desktop, clock)) selected = std::move(*copied);
  }
  Collected line = select_and_copy(desktop, clock, keys::kLeft, kCommandShift);
  restore_clipboard(desktop, saved);
  if (const auto* failure = std::get_if<Failure>(&line)) {
    (void)emit_fix_error(app, failure->message);
    return;
  }
  const std::optional<std::string>& line_text = std::get<std::optional<std::string>>(line);
  if (!line_text) return;
  // With no previous word the line stays selected.
  const std::optional<std::size_t> steps = previous_word_steps(*line_text, selected);
  if (!steps) return;
  (void)tap_key(desktop, clock, keys::kRight, 0);
  tap_repeatedly(desktop, clock, keys::kLeft, kFlagShift, std::clamp<std::size_t>(*steps, 1, kPreviousWordStepLimit));
}

}  // namespace quillora
