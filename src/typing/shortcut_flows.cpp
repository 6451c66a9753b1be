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
// The text read before the selection for its previous word, in UTF-16 units.
constexpr std::int64_t kPreviousWordWindow = 1000;

constexpr std::uint64_t kCommandShift = kFlagCommand | kFlagShift;

constexpr std::string_view kNothingToUndo = "ไม่มีรายการให้ย้อนกลับ";
constexpr std::string_view kCannotFixInPlace = "แอปนี้ไม่รองรับการแก้ข้อความในที่";
constexpr std::string_view kCannotSelectPreviousWord = "แอปนี้ไม่รองรับการเลือกคำก่อนหน้า";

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

}  // namespace

namespace {

constexpr std::string_view kSelectForMax = "เลือกข้อความที่จะส่งไป Gemini ก่อน";
constexpr std::string_view kNothingToFix = "ไม่พบข้อความในช่องพิมพ์";
constexpr std::string_view kTextChangedMeanwhile = "ข้อความเปลี่ยนไประหว่างแก้ — ลองอีกครั้ง";

struct FixRun {
  App& app;
  const FlowServices& services;
  bool layout_only;
  std::optional<AiMode> mode_override;
  bool max_run() const { return mode_override == AiMode::GeminiApi; }
};

std::expected<FixResult, std::string> fix_collected_text(const FixRun& run, const std::string& text) {
  SettingsSnapshot settings = run.app.state().settings();
  if (run.mode_override) settings.ai_mode = *run.mode_override;
  const FixContext context{
      .clock = run.app.clock(), .keys = run.services.keys, .memory = run.services.memory, .options = run.services.fix};
  return fix_text_dispatch(text, run.layout_only, settings, context);
}

// What follows a fix that stands in the application, however it got there.
void finish_fix(const FixRun& run, const FixResult& result) {
  App& app = run.app;
  const std::string latency = std::to_string(result.latency_ms);
  log_line("Shortcut fixed: " + result.original + " -> " + result.fixed + " (" + result.engine + ", " + latency +
           " ms)");
  run.services.effects.spawn_glow(app, result.fixed, "");
  record_last_fix(result.original, result.fixed, false);
  run.services.effects.switch_layout_after_fix(app, result.original, result.fixed);
  set_hud_state(app, HudStatus::Done, result.engine + " (" + latency + " ms)", " ✓");
  spawn_hud_idle(app, kDoneIdle);
  record_history(app, result, "shortcut");
}

// Copies the text out with shortcut keys and pastes the fix over it.
void fix_through_clipboard(const FixRun& run) {
  App& app = run.app;
  Desktop& desktop = app.desktop();
  Clock& clock = app.clock();
  const SavedClipboard saved = read_clipboard_text(desktop);
  const std::optional<std::int64_t> selection_length = selection_length_job(desktop);
  Collected collected = collect_text(desktop, clock, selection_length, run.max_run());

  const auto fail = [&](std::string_view message, std::string title) {
    restore_clipboard(desktop, saved);
    report_shortcut_error(app, message, std::move(title));
  };
  if (const auto* failure = std::get_if<Failure>(&collected)) return fail(failure->message, " !");
  const std::optional<std::string>& text = std::get<std::optional<std::string>>(collected);
  if (!text || is_blank(*text)) return fail(run.max_run() ? kSelectForMax : kNothingToFix, " !");

  auto result = fix_collected_text(run, *text);
  if (!result) return fail(result.error(), " ! ผิดพลาด");
  auto pasted = paste_text(desktop, clock, result->fixed);
  if (!pasted) return fail(pasted.error(), " !");
  spawn_clipboard_restore(desktop, app.runtime(), saved, *pasted);
  finish_fix(run, *result);
}

// Where shortcut keys may lose their modifiers (through an input method):
// the selection, else the text the application reports around the caret,
// read and replaced by the desktop itself. No key is sent.
void fix_in_place(const FixRun& run) {
  App& app = run.app;
  Desktop& desktop = app.desktop();
  // Nothing is sent where nothing selected may hide a selection: the
  // replacement's commit would delete it.
  const std::expected<TextAroundCaret, std::string> around = desktop.text_around_caret();
  if (!around) {
    log_line("Shortcut fix skipped: " + around.error());
    return report_shortcut_error(app, kCannotFixInPlace, " !");
  }
  TextAroundCaret expected;
  if (!around->selected.empty()) {
    expected.selected = around->selected;
  } else if (!run.max_run()) {
    expected.before = around->before;
    expected.after = around->after;
  }
  const std::string text = from_utf16(expected.before + expected.selected + expected.after);
  if (is_blank(text)) return report_shortcut_error(app, run.max_run() ? kSelectForMax : kNothingToFix, " !");

  auto result = fix_collected_text(run, text);
  if (!result) return report_shortcut_error(app, result.error(), " ! ผิดพลาด");
  const ReplaceOutcome outcome = desktop.replace_text_around_caret(expected, to_utf16(result->fixed));
  if (outcome != ReplaceOutcome::Replaced) {
    log_line("Shortcut fix not applied: " + std::string(why_not_replaced(outcome)));
    return report_shortcut_error(app, outcome == ReplaceOutcome::TextMoved ? kTextChangedMeanwhile : kCannotFixInPlace,
                                 " !");
  }
  finish_fix(run, *result);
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

  const FixRun run{.app = app, .services = services, .layout_only = layout_only, .mode_override = mode_override};
  if (run.max_run() && !HIGH_SHORTCUT_CONSENT().load()) {
    show_main_window(app);
    (void)app.backend().emit("high-consent-request", Json(nullptr));
    return;
  }
  if (layout_only) {
    set_hud_state(app, HudStatus::Loading, "กำลังสลับแป้น...", " ⏳ กำลังแก้...");
  } else if (run.max_run()) {
    set_hud_state(app, HudStatus::Loading, "กำลังส่งไป Gemini...", " ⏳ Gemini...");
  } else {
    set_hud_state(app, HudStatus::Loading, "กำลังแก้คำ...", " ⏳ กำลังแก้...");
  }
  wait_modifiers_released(app.desktop(), app.clock(), kFixModifierWait);
  // Keys posted with Ctrl may come out as letters here: nothing is sent.
  if (app.desktop().posted_keys_keep_modifiers()) {
    fix_through_clipboard(run);
  } else {
    fix_in_place(run);
  }
}

// ---- Undo

void undo_last_fix(App& app) {
  const auto flag = begin_flow(app, false);
  if (!flag) return;

  if (!may_work_in_focused_field(app.desktop(), "Undo")) return report_shortcut_error(app, kCannotFixInPlace, " !");
  std::optional<LastFix> fix = take_last_fix();
  // Only the fix itself, still right before the caret, is put back.
  const std::string space = fix && fix->with_space ? " " : "";
  const ReplaceOutcome outcome =
      fix ? app.desktop().replace_text_before_caret(to_utf16(fix->replacement + space), to_utf16(fix->original + space))
          : ReplaceOutcome::TextMoved;
  if (outcome != ReplaceOutcome::Replaced) {
    if (fix) log_line("Undo did not put back " + fix->original + ": " + std::string(why_not_replaced(outcome)));
    // The application may answer later, or the user may clear a selection
    // it hides: the fix can still be undone then.
    if (outcome == ReplaceOutcome::Unavailable || outcome == ReplaceOutcome::SelectionUnknown) {
      put_back_last_fix(std::move(*fix));
    }
    if (outcome == ReplaceOutcome::SelectionUnknown) return report_shortcut_error(app, kCannotFixInPlace, " !");
    set_hud_state(app, HudStatus::Error, kNothingToUndo, " !");
    spawn_hud_idle(app, kNothingToUndoIdle);
    return;
  }
  set_hud_state(app, HudStatus::Done, "↶ ย้อนกลับคำเดิมแล้ว", " ↶");
  spawn_hud_idle(app, kDoneIdle);
}

// ---- Previous word

namespace {

bool is_separator(char16_t c) { return c == u' ' || c == u'\t'; }
bool is_line_break(char16_t c) { return c == u'\n' || c == u'\r' || c == u'\u2028' || c == u'\u2029'; }

// The UTF-16 units the selection grows by to the left: the last word of
// `before` with the separators after it. A word starts after a separator, a
// line break or the text's start (`from_text_start`: `before` begins there).
// None when the line holds no word before the selection, or the word may
// run on past the start of `before`.
std::optional<std::size_t> previous_word_units(std::u16string_view before, bool from_text_start) {
  std::size_t end = before.size();
  while (end > 0 && is_separator(before[end - 1])) --end;
  if (end == 0 || is_line_break(before[end - 1])) return std::nullopt;
  std::size_t start = end;
  while (start > 0 && !is_separator(before[start - 1]) && !is_line_break(before[start - 1])) --start;
  if (start == 0 && !from_text_start) return std::nullopt;
  return before.size() - start;
}

}  // namespace

void highlight_previous_word(App& app) {
  const auto flag = begin_flow(app, true);
  if (!flag) return;

  Desktop& desktop = app.desktop();
  const auto cannot = [&](std::string why) {
    log_line("Previous word selection abandoned: " + why);
    report_shortcut_error(app, kCannotSelectPreviousWord, " !");
  };
  if (!may_work_in_focused_field(desktop, "Previous word selection")) {
    return report_shortcut_error(app, kCannotSelectPreviousWord, " !");
  }
  wait_modifiers_released(desktop, app.clock(), kSelectModifierWait);
  const std::optional<TextBeforeSelection> read = read_text_before_selection(desktop, kPreviousWordWindow);
  if (!read) return cannot("the text before the selection cannot be read");
  const TextRange selection = read->selection;
  // Offsets only hold when the application gave every unit asked for.
  if (static_cast<std::int64_t>(read->before.size()) != std::min(selection.location, kPreviousWordWindow)) {
    return cannot("the application gave less text than its selection's offsets tell");
  }
  const std::optional<std::size_t> units =
      previous_word_units(read->before, selection.location <= kPreviousWordWindow);
  if (!units) return;
  const auto grow = static_cast<std::int64_t>(*units);
  const TextRange wanted{selection.location - grow, selection.length + grow};
  if (select_range(*read->element, wanted)) return;
  // Part of a word selected is not what was asked for: the field stays as it was.
  (void)select_range(*read->element, selection);
  cannot("the field did not take the selection of units " + std::to_string(wanted.location) + ".." +
         std::to_string(wanted.location + wanted.length) +
         ": the application refused it, or its text is reached only through the input method, which cannot "
         "select");
}

}  // namespace quillora
