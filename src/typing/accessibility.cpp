/*
 * Reads the focused text field through the desktop's accessibility interface: the text before the
 * caret, the selection and the place on the screen where a suggestion can be anchored. Each read
 * begins with focused_element, and a step that fails gives none or null, so callers must expect
 * that from an ordinary application. The last functions build on these reads to decide whether a
 * feature may work in the field, and tell the user when access is missing or a replacement could
 * not be made.
 */
#include "typing/accessibility.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

#include "app/app.h"
#include "app/app_context.h"
#include "base/diag.h"
#include "base/text.h"
#include "typing/hud.h"
#include "typing/key_synthesis.h"

namespace quillora {
namespace {

constexpr float kTextReadTimeout = 0.2F;
constexpr float kBoundsReadTimeout = 0.25F;
constexpr std::int64_t kContextUnits = 400;
constexpr std::int64_t kRecentContextUnits = 200;

// Applications already asked to build their accessibility tree; each is
// asked once per process, whether or not it did.
bool first_request_for(std::int32_t pid) {
  // Shared by all callers in the process, hence the mutex. The id is stored before the request is
  // made, so a request that fails is not repeated.
  static std::mutex mutex;
  static std::vector<std::int32_t> asked;
  std::lock_guard lock(mutex);
  if (std::find(asked.begin(), asked.end(), pid) != asked.end()) return false;
  asked.push_back(pid);
  return true;
}

// Gives none both when the attribute cannot be read and when it holds another type, so callers
// have one failure to handle.
template <class T>
std::optional<T> attribute_as(AxElement& element, std::string_view name) {
  std::optional<AxValue> value = element.copy_attribute(name);
  if (!value) return std::nullopt;
  T* typed = std::get_if<T>(&*value);
  if (typed == nullptr) return std::nullopt;
  return std::move(*typed);
}

AxElementRef focused_of(AxElement& element) {
  std::optional<AxElementRef> focused = attribute_as<AxElementRef>(element, kAxFocusedUIElement);
  return focused ? *focused : nullptr;
}

// Setting the attribute, then touching the focused window's children, makes
// such applications build their tree for the next read.
void ask_to_build_tree(AxElement& application, std::int32_t pid) {
  const bool accepted = application.set_attribute(kAxManualAccessibility, true);
  // Done even if the attribute was refused; that answer decides only whether a line is logged.
  if (auto window = attribute_as<AxElementRef>(application, kAxFocusedWindow); window && *window) {
    (void)(*window)->copy_attribute(kAxChildren);
  }
  if (accepted) log_line("asked app " + std::to_string(pid) + " to turn on its accessibility tree");
}

// Width of a character in the estimate, in units of the character size.
double width_factor(char32_t c) {
  // Such marks add nothing to the width of the line.
  if (is_caret_mark(c)) return 0;
  if (c == U' ' || c == U'\'' || c == U',' || c == U'.' || c == U'I' || c == U'f' || c == U'i' || c == U'j' ||
      c == U'l' || c == U't') {
    return 0.3;
  }
  return c < 0x80 ? 0.55 : 0.6;
}

// Guesses the caret's place from the field's frame and the text before it. The rectangle starts at
// the field's left edge and its right edge is the estimated caret.
std::optional<AnchorBounds> estimated_anchor(Desktop& desktop) {
  AxElementRef element = focused_element(desktop, kBoundsReadTimeout);
  if (!element) return std::nullopt;
  const auto position = attribute_as<ScreenPoint>(*element, kAxPosition);
  if (!position) return std::nullopt;
  const auto size = attribute_as<ScreenSize>(*element, kAxSize);
  if (!size) return std::nullopt;
  // Refuses frames too small or too large to anchor to. Negating the whole condition also refuses
  // a NaN, for which every comparison is false.
  if (!(size->height < 1500 && size->width < 4000 && size->width >= 20 && size->height >= 10)) return std::nullopt;

  // Unreadable text counts as empty, which gives width 0 and puts the anchor at the field's left
  // edge.
  const std::u32string before = to_code_points(text_before_caret(desktop, kContextUnits).value_or(""));
  const std::size_t newline = before.rfind(U'\n');
  const std::u32string_view line =
      newline == std::u32string::npos ? std::u32string_view(before) : std::u32string_view(before).substr(newline + 1);
  double factors = 0;
  for (const char32_t c : line) factors += width_factor(c);
  // A field under 40 high is taken as a single line, and its height gives the character size; a
  // taller one gets a fixed 15. At height 30 the size is 19.5, so "fit a", with factors 4 × 0.3 +
  // 0.55 = 1.75, comes to about 34 wide.
  const double char_size = size->height < 40 ? 0.65 * size->height : 15;
  // Lines the field wraps by itself contain no newline, so the sum can exceed the field's width.
  const double width = std::min(char_size * factors, size->width);
  return AnchorBounds{AnchorBounds::Kind::Estimated, ScreenRect{position->x, position->y, width, size->height}};
}

}  // namespace

// Asks the system-wide element first, then the frontmost application. If both fail, the first call
// for that application asks it to build its tree and still returns null; only a later call can
// profit from it.
AxElementRef focused_element(Desktop& desktop, float timeout_seconds) {
  if (AxElementRef system_wide = desktop.ax_system_wide_element()) {
    system_wide->set_messaging_timeout(timeout_seconds);
    if (AxElementRef focused = focused_of(*system_wide)) return focused;
  }
  const std::optional<std::int32_t> pid = desktop.frontmost_application_pid();
  if (!pid || *pid < 1) return nullptr;
  AxElementRef application = desktop.ax_application_element(*pid);
  if (!application) return nullptr;
  application->set_messaging_timeout(timeout_seconds);
  if (AxElementRef focused = focused_of(*application)) return focused;
  if (first_request_for(*pid)) ask_to_build_tree(*application, *pid);
  return nullptr;
}

std::optional<TextBeforeSelection> read_text_before_selection(Desktop& desktop, std::int64_t n) {
  AxElementRef element = focused_element(desktop, kTextReadTimeout);
  if (!element) return std::nullopt;
  const auto range = attribute_as<TextRange>(*element, kAxSelectedTextRange);
  if (!range) return std::nullopt;
  // With the selection at 500 and n = 400 this reads 100 to 500; at 3 it reads 0 to 3.
  const std::int64_t start = std::max<std::int64_t>(range->location - n, 0);
  const std::int64_t length = range->location - start;
  // Nothing lies before the selection. That is a successful read with empty text, unlike the
  // failures that return none.
  if (length <= 0) return TextBeforeSelection{std::move(element), *range, {}};
  std::optional<AxValue> value = element->copy_parameterized_attribute(kAxStringForRange, TextRange{start, length});
  if (!value) return std::nullopt;
  auto* text = std::get_if<std::u16string>(&*value);
  // The range asked for was not empty, so an empty answer means the field does not give its text.
  if (text == nullptr || text->empty()) return std::nullopt;
  return TextBeforeSelection{std::move(element), *range, std::move(*text)};
}

// Unlike read_text_before_selection, gives none for empty text as well as for a failed read.
std::optional<std::string> text_before_caret(Desktop& desktop, std::int64_t n) {
  const std::optional<TextBeforeSelection> read = read_text_before_selection(desktop, n);
  if (!read || read->before.empty()) return std::nullopt;
  return from_utf16(read->before);
}

// Trusts only what the field reports afterwards, not the result of the setting. A range that
// cannot be read back counts as failure.
bool select_range(AxElement& element, TextRange range) {
  (void)element.set_attribute(kAxSelectedTextRange, range);
  return attribute_as<TextRange>(element, kAxSelectedTextRange) == range;
}

// Bounds of the n units that end `after` units before the end of the selection. With the caret at
// 10, n = 3 and after = 1, the range starts at 6 and covers units 6 to 8.
std::optional<ScreenRect> caret_bounds(Desktop& desktop, std::int64_t n, std::int64_t after) {
  if (n == 0) return std::nullopt;
  AxElementRef element = focused_element(desktop, kBoundsReadTimeout);
  if (!element) return std::nullopt;
  const auto range = attribute_as<TextRange>(*element, kAxSelectedTextRange);
  if (!range) return std::nullopt;
  const std::int64_t start = range->location + range->length - after - n;
  if (start < 0) return std::nullopt;
  std::optional<AxValue> value = element->copy_parameterized_attribute(kAxBoundsForRange, TextRange{start, n});
  if (!value) return std::nullopt;
  const auto* rect = std::get_if<ScreenRect>(&*value);
  if (rect == nullptr) return std::nullopt;
  // An application may answer with an empty or absurd rectangle; refusing it here lets
  // suggestion_anchor_bounds fall back to the estimate.
  if (!(rect->width >= 2 && rect->width < 3000 && rect->height >= 4 && rect->height < 400)) return std::nullopt;
  return *rect;
}

std::optional<AnchorBounds> suggestion_anchor_bounds(Desktop& desktop, std::int64_t n) {
  if (auto exact = caret_bounds(desktop, n, 0)) return AnchorBounds{AnchorBounds::Kind::Exact, *exact};
  return estimated_anchor(desktop);
}

// 0 means a caret with nothing selected; none means the selection could not be read.
std::optional<std::int64_t> selection_length_job(Desktop& desktop) {
  AxElementRef element = focused_element(desktop, kTextReadTimeout);
  if (!element) return std::nullopt;
  const auto range = attribute_as<TextRange>(*element, kAxSelectedTextRange);
  if (!range) return std::nullopt;
  return range->length;
}

std::optional<std::string> read_context_job(Desktop& desktop) { return text_before_caret(desktop, kContextUnits); }

std::optional<std::string> read_recent_context_job(Desktop& desktop) {
  return text_before_caret(desktop, kRecentContextUnits);
}

FieldAccess focused_field_access(Desktop& desktop) {
  AxElementRef element = focused_element(desktop, kTextReadTimeout);
  if (!element) return FieldAccess::NoText;
  // The role comes before the selection, because a terminal that reports a selected range would
  // otherwise pass as Text.
  if (attribute_as<std::u16string>(*element, kAxRole) == kAxRoleTerminal) return FieldAccess::Terminal;
  if (!attribute_as<TextRange>(*element, kAxSelectedTextRange)) return FieldAccess::NoText;
  return FieldAccess::Text;
}

bool may_work_in_focused_field(Desktop& desktop, std::string_view feature) {
  const FieldAccess access = focused_field_access(desktop);
  // Where each feature was last refused: a feature asked on every key logs
  // once per stay in such an application.
  struct Refusal {
    FieldAccess access;
    std::optional<std::int32_t> pid;
    bool operator==(const Refusal&) const = default;
  };
  static std::mutex mutex;
  static std::map<std::string, Refusal, std::less<>> refused;
  // Asked before the lock is taken, so a slow answer does not hold up other callers.
  const std::optional<std::int32_t> pid =
      access == FieldAccess::Text ? std::nullopt : desktop.frontmost_application_pid();
  std::lock_guard lock(mutex);
  const auto last = refused.find(feature);
  if (access == FieldAccess::Text) {
    // Forgetting the refusal lets the next one be logged again, even in the same application.
    if (last != refused.end()) refused.erase(last);
    return true;
  }
  const Refusal now{access, pid};
  // Silent only while both reason and application stay the same: a refusal in process 70 is logged
  // once, then one in 81 is logged anew.
  if (last != refused.end() && last->second == now) return false;
  refused.insert_or_assign(std::string(feature), now);
  log_line(std::string(feature) + " skipped: " +
           (access == FieldAccess::Terminal ? "the focused field is a terminal"
                                            : "the focused application shows no readable text"));
  return false;
}

// Points the user to the input method once per application in a row. A successful replacement
// clears that memory; outcomes other than Replaced and Unavailable leave it alone.
void suggest_input_method_after(App& app, ReplaceOutcome outcome) {
  static std::mutex mutex;
  static std::optional<std::int32_t> told;
  if (outcome == ReplaceOutcome::Replaced) {
    std::lock_guard lock(mutex);
    told.reset();
    return;
  }
  Desktop& desktop = app.desktop();
  if (outcome != ReplaceOutcome::Unavailable || !desktop.input_method_reaches_more()) return;
  const std::optional<std::int32_t> pid = desktop.frontmost_application_pid();
  {
    std::lock_guard lock(mutex);
    // An unknown application never counts as told, so the message is then sent each time.
    if (pid && told == pid) return;
    told = pid;
  }
  (void)emit_fix_error(app, kInputMethodReachesIt);
}

// Checks the permission afresh on each call. False means the user has already been told, so the
// caller only has to stop.
bool ensure_accessibility(App& app, bool show_main_window) {
  if (app.desktop().ax_is_process_trusted()) return true;
  (void)emit_fix_error(app, "Accessibility ของเดสก์ท็อปยังปิดอยู่ — กรุณากดปุ่ม 'เปิด Accessibility' ในแอป Quillora");
  set_hud_state(app, HudStatus::Error, "ต้องเปิด Accessibility", " !");
  spawn_hud_idle(app, std::chrono::milliseconds(2200));
  if (show_main_window) {
    // Window operations belong on the main thread, so both are posted there, with show before
    // set_focus because a hidden window cannot take the focus.
    if (Window* main = app.backend().window(kMainWindow)) {
      (void)app.backend().post_to_main([main] {
        (void)main->show();
        (void)main->set_focus();
      });
    }
  }
  return false;
}

}  // namespace quillora

