// What the typing flows read of the field the user types in, through
// Accessibility: the focused element, the selection, the text before the
// caret and where text lies on screen. Every read answers none when any step
// fails, so the flows can fall back. The reads block on the other
// application for up to their messaging time-out per call: run them only in
// tasks that may block, never on the main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/desktop.h"

namespace quillora {

class App;

// The element with the keyboard focus: asked of the system, else of the
// frontmost application. An application that gives none is asked once per
// process to build its accessibility tree, for the reads that follow.
AxElementRef focused_element(Desktop& desktop, float timeout_seconds);

// The focused element, its selection and at most n UTF-16 units that end
// where the selection starts (empty with the selection at the very start),
// all read from the one element, whose offsets they share.
struct TextBeforeSelection {
  AxElementRef element;
  TextRange selection;
  std::u16string before;
};
std::optional<TextBeforeSelection> read_text_before_selection(Desktop& desktop, std::int64_t n);

// At most n UTF-16 units that end where the focused element's selection
// starts; none with the caret at the very start. Unpaired surrogates in the
// answer become U+FFFD.
std::optional<std::string> text_before_caret(Desktop& desktop, std::int64_t n);

// Sets the element's selection and reads it back: whether it holds exactly
// that range now.
bool select_range(AxElement& element, TextRange range);

// The screen bounds of the n units that end `after` units before the end of
// the selection; none for n = 0 and for bounds no text line can have.
std::optional<ScreenRect> caret_bounds(Desktop& desktop, std::int64_t n, std::int64_t after);

// Where the text just typed ends on screen: measured by the application, or
// estimated from the field's frame and the width of the line's characters.
struct AnchorBounds {
  enum class Kind { Exact, Estimated };
  Kind kind = Kind::Exact;
  ScreenRect rect;
  bool operator==(const AnchorBounds&) const = default;
};
std::optional<AnchorBounds> suggestion_anchor_bounds(Desktop& desktop, std::int64_t n);

// The focused element's selection length in UTF-16 units (0: nothing
// selected).
std::optional<std::int64_t> selection_length_job(Desktop& desktop);
// The context before the caret for the AI (400 units) and for the checks of
// what the user typed meanwhile (200 units).
std::optional<std::string> read_context_job(Desktop& desktop);
std::optional<std::string> read_recent_context_job(Desktop& desktop);

// Whether the flows may change the focused field's text in place: its text
// must be readable, for every key they send is checked against it, and it
// must not be a terminal, where keys go to the program running there
// (Ctrl+C stops it) rather than to an editor of the text.
enum class FieldAccess { Text, NoText, Terminal };
FieldAccess focused_field_access(Desktop& desktop);

// Whether `feature` may work in the focused field now. When it may not,
// the log says so once per application, until the feature may work again.
bool may_work_in_focused_field(Desktop& desktop, std::string_view feature);

// Whether the program may use Accessibility. When not: "fix-error", the
// HUD's error for 2.2 s and, when asked, the main window brought forward.
bool ensure_accessibility(App& app, bool show_main_window);

// What the main window's error banner says when the focused application's
// text cannot be changed here but typing through the input method would
// reach it.
inline constexpr std::string_view kInputMethodReachesIt =
    "แก้คำในแอปนี้ไม่ได้ เพราะแอปไม่ให้แก้ข้อความผ่าน Accessibility (เช่น Chromium และแอป Electron) — "
    "ถ้าพิมพ์ผ่าน input method (IBus) จะแก้ได้: รัน \"ibus-daemon -drx\" ตั้ง GTK_IM_MODULE=ibus, "
    "QT_IM_MODULE=ibus และ XMODIFIERS=@im=ibus ให้แอปที่เปิด แล้วเปิด Quillora ใหม่";

// After each replacement: one that came out Unavailable where the input
// method would reach the focused application has the banner say how to
// turn it on, once per application until a replacement is made again.
void suggest_input_method_after(App& app, ReplaceOutcome outcome);

}  // namespace quillora
