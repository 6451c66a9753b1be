// The seam to the desktop's services that the typing integration and the
// shell use: the event tap and its run loop, posting key events, the held
// modifiers, Accessibility, the clipboard with its change count, the
// frontmost application, the keyboard input sources, and the settings page
// and applications the shell opens. Above this header nothing knows which
// desktop serves it (the simulated one in sim/, or a real one).
//
// Key codes and modifier flags are the program's own fixed numbering, the
// same on every desktop: an implementation translates to and from its
// system's keys. Text offsets and lengths are UTF-16 units throughout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "desktop/trust_changes.h"

namespace quillora {

// ---- Keys and modifiers

// Modifier bits of an event's flags and of the held-modifier state.
inline constexpr std::uint64_t kFlagCapsLock = 0x10000;
inline constexpr std::uint64_t kFlagShift = 0x20000;
inline constexpr std::uint64_t kFlagControl = 0x40000;
inline constexpr std::uint64_t kFlagOption = 0x80000;
inline constexpr std::uint64_t kFlagCommand = 0x100000;
inline constexpr std::uint64_t kFlagFn = 0x800000;

// Key codes the program sends or looks at.
namespace keys {
inline constexpr std::uint16_t kA = 0;
inline constexpr std::uint16_t kC = 8;
inline constexpr std::uint16_t kV = 9;
inline constexpr std::uint16_t kDigit1 = 18;
inline constexpr std::uint16_t kDigit2 = 19;
inline constexpr std::uint16_t kDigit3 = 20;
inline constexpr std::uint16_t kReturn = 36;
inline constexpr std::uint16_t kTab = 48;
inline constexpr std::uint16_t kSpace = 49;
inline constexpr std::uint16_t kDelete = 51;
inline constexpr std::uint16_t kEscape = 53;
inline constexpr std::uint16_t kKeypadEnter = 76;
inline constexpr std::uint16_t kHome = 115;
inline constexpr std::uint16_t kPageUp = 116;
inline constexpr std::uint16_t kForwardDelete = 117;
inline constexpr std::uint16_t kEnd = 119;
inline constexpr std::uint16_t kPageDown = 121;
inline constexpr std::uint16_t kLeft = 123;
inline constexpr std::uint16_t kRight = 124;
inline constexpr std::uint16_t kDown = 125;
inline constexpr std::uint16_t kUp = 126;
}  // namespace keys

// A keyboard event the program posts. With a text, the event types that
// text whatever the key code; the text is UTF-16, at most what one event of
// the desktop can carry.
struct KeyEvent {
  std::uint16_t key_code = 0;
  bool down = true;
  // The event's complete flag word: posted with 0 it carries no modifier
  // even while the user holds one.
  std::uint64_t flags = 0;
  std::u16string text;
};

// ---- The event tap

enum class InputEventType : std::uint32_t {
  LeftMouseDown = 1,
  RightMouseDown = 3,
  KeyDown = 10,
  KeyUp = 11,
  // The modifiers held changed: a modifier key was pressed or let go.
  FlagsChanged = 12,
  // The desktop stopped delivering to the tap: it took too long, or the
  // user's input disabled it. The tap is turned back on with set_enabled.
  TapDisabledByTimeout = 0xFFFFFFFE,
  TapDisabledByUserInput = 0xFFFFFFFF,
};

// The mask bit of an event type, for create_event_tap.
constexpr std::uint64_t event_mask_of(InputEventType type) {
  return std::uint64_t{1} << static_cast<std::uint32_t>(type);
}
// With this bit in its mask a tap also sees the keys of fields whose text
// the desktop cannot read, where a password prompt (a terminal's) looks like
// any other text: only for taps that keep and count nothing of what is
// typed. No tap sees the keys of a field that is or may be a password field.
inline constexpr std::uint64_t kTapUnreadableFields = std::uint64_t{1} << 63;

// An event as a tap sees it, before it reaches the focused application:
// typed by the user or posted by any program, this one included.
struct InputEvent {
  InputEventType type = InputEventType::KeyDown;
  std::uint16_t key_code = 0;
  std::uint64_t flags = 0;
  // What the key types, UTF-16, possibly empty.
  std::u16string text;
  // The desktop keeps this press from the application until the callback
  // answers, so a Drop takes it away; any other event reaches the
  // application whatever the answer. Told with the event, as the keys that
  // may be dropped change on other threads meanwhile.
  bool droppable = false;
};

enum class TapAnswer { Pass, Drop };

// Called for every event of the tap's mask, one at a time; it must answer
// quickly. It may run on the tap's loop thread or on the thread that posts
// the event, never on two threads at once for one tap.
using TapCallback = std::function<TapAnswer(const InputEvent& event)>;

class EventTap {
 public:
  virtual ~EventTap() = default;
  virtual void set_enabled(bool enabled) = 0;
  // Stops the tap for good: no event reaches its callback afterwards.
  virtual void invalidate() = 0;
  // The keys whose presses the callback may drop from now on (none at
  // first); any other event reaches the application whatever the callback
  // answers. A desktop that can only watch keys intercepts exactly these
  // while they are set, at a cost to the application, so keep the set to
  // what may be dropped now (Tab and Cmd+1..3 while a suggestion is shown).
  virtual void set_droppable_keys(std::vector<std::uint16_t> key_codes) = 0;
};

// The loop a tap's events are delivered on.
class TapRunLoop {
 public:
  virtual ~TapRunLoop() = default;
  // Serves the tap on the calling thread until stop(); the tap is detached
  // from the loop when it returns.
  virtual void run() = 0;
  // From any thread, also before run() or after it returned.
  virtual void stop() = 0;
};

// ---- Accessibility

// How much of another application's text the desktops read on each side
// of the caret (or the selection), in characters: a field may hold
// megabytes.
inline constexpr std::int32_t kTextWindow = 4096;

struct TextRange {
  std::int64_t location = 0;
  std::int64_t length = 0;
  bool operator==(const TextRange&) const = default;
};

// Screen coordinates: points from the top left of the primary display, y
// growing downwards.
struct ScreenPoint {
  double x = 0;
  double y = 0;
};
struct ScreenSize {
  double width = 0;
  double height = 0;
};
struct ScreenRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const ScreenRect&) const = default;
};

class AxElement;
// An owned reference to an element of another application.
using AxElementRef = std::shared_ptr<AxElement>;

// An attribute's value; strings are UTF-16 as the application gave them.
using AxValue = std::variant<bool, std::u16string, TextRange, ScreenPoint, ScreenSize, ScreenRect, AxElementRef,
                             std::vector<AxElementRef>>;

// Attribute names.
inline constexpr std::string_view kAxFocusedUIElement = "AXFocusedUIElement";
inline constexpr std::string_view kAxSelectedTextRange = "AXSelectedTextRange";
inline constexpr std::string_view kAxManualAccessibility = "AXManualAccessibility";
inline constexpr std::string_view kAxFocusedWindow = "AXFocusedWindow";
inline constexpr std::string_view kAxChildren = "AXChildren";
inline constexpr std::string_view kAxPosition = "AXPosition";
inline constexpr std::string_view kAxSize = "AXSize";
// A string; the flows look only for a terminal's, whose keys go to the
// program running in it rather than to an editor of its text.
inline constexpr std::string_view kAxRole = "AXRole";
inline constexpr std::u16string_view kAxRoleTerminal = u"AXTerminal";
// Parameterised by a text range.
inline constexpr std::string_view kAxStringForRange = "AXStringForRange";
inline constexpr std::string_view kAxBoundsForRange = "AXBoundsForRange";

// Every call may block on the other application for up to the messaging
// time-out; call only from work that may block.
class AxElement {
 public:
  virtual ~AxElement() = default;
  // On the system-wide element this is the time-out of every call of the
  // process.
  virtual void set_messaging_timeout(float seconds) = 0;
  // None when the call fails or gives no value.
  virtual std::optional<AxValue> copy_attribute(std::string_view name) = 0;
  virtual std::optional<AxValue> copy_parameterized_attribute(std::string_view name, TextRange range) = 0;
  // Whether the application accepted the value.
  virtual bool set_attribute(std::string_view name, const AxValue& value) = 0;
};

// ---- Replacing text

// The text around the caret of the focused field: `before` ends where the
// selection starts, `selected` is the selection (empty: none, the caret
// stands between `before` and `after`), `after` starts where it ends. Read,
// it is what the desktop sees of the field (possibly a window of it, such as
// the caret's line); expected by a replacement, it is the text replaced.
struct TextAroundCaret {
  std::u16string before;
  std::u16string selected;
  std::u16string after;
  bool operator==(const TextAroundCaret&) const = default;
};

// How a replacement of the text around the caret ended.
enum class ReplaceOutcome {
  // The new text stands where the expected text stood, the caret right after it.
  Replaced,
  // The text around the caret is no longer the expected text, or the
  // selection is not the expected one: nothing was changed.
  TextMoved,
  // The focused field's text cannot be read or changed here: nothing was
  // changed.
  Unavailable,
  // The application took the change but its text did not come out as asked.
  Failed,
  // Text may be selected in the field without the desktop seeing it, and
  // the change would delete it too: nothing was changed.
  SelectionUnknown,
};

// Why a replacement that did not end Replaced changed nothing, for the log.
constexpr std::string_view why_not_replaced(ReplaceOutcome outcome) {
  switch (outcome) {
    case ReplaceOutcome::Replaced:
      return "it was made";
    case ReplaceOutcome::TextMoved:
      return "the text around the caret is no longer the text replaced, or the selection changed";
    case ReplaceOutcome::Unavailable:
      return "the application's text cannot be read or changed here";
    case ReplaceOutcome::Failed:
      return "the application took the change but its text did not come out as asked";
    case ReplaceOutcome::SelectionUnknown:
      return "the application does not tell whether text is selected, and the change would delete a selection";
  }
  return "";
}

// ---- The desktop

// The largest clipboard text a read gives; a larger one counts as none.
inline constexpr std::size_t kMaxClipboardTextBytes = 4 * 1024 * 1024;

class Desktop {
 public:
  virtual ~Desktop() = default;

  // The tap: null when this process may not watch input (Accessibility not
  // granted). The tap starts disabled and is served once attached to a loop.
  virtual std::unique_ptr<EventTap> create_event_tap(std::uint64_t event_mask, TapCallback callback) = 0;
  // A loop for the tap, to be run on the thread that calls this; null when
  // none can be made. Shared, so another thread may keep it to stop it.
  virtual std::shared_ptr<TapRunLoop> attach_to_run_loop(EventTap& tap) = 0;

  // Posts an event to the focused application as if typed, through every
  // tap. False when the event could not be made; nothing was posted.
  virtual bool post_key_event(const KeyEvent& event) = 0;
  // The modifier keys held on the physical keyboards of the session now.
  virtual std::uint64_t modifier_flags() = 0;

  // The focused field's text around the caret as this desktop can change it
  // with replace_text_around_caret; why not where it cannot read the field
  // that way (its application reports no text, a password field), cannot
  // tell whether text is selected (a selection replace_text_around_caret
  // would delete with what it replaces) or changes text only before the
  // caret.
  virtual std::expected<TextAroundCaret, std::string> text_around_caret() = 0;
  // Replaces expected.before + expected.selected + expected.after, standing
  // around the caret of the focused field with exactly that selection, with
  // `replacement` and leaves the caret right after it; only while that text
  // still stands there. Keys the user types meanwhile reach the field after
  // the replacement, in their order; none is lost and none lands inside it.
  // With `select_after`, an enabled input source, a replacement that is made
  // also selects it before those keys reach the field, so they come out in
  // it. Blocks on the application for up to its messaging time-out per call.
  // A desktop that changes text only before the caret answers Unavailable
  // for a selection or text after it.
  virtual ReplaceOutcome replace_text_around_caret(const TextAroundCaret& expected, std::u16string_view replacement,
                                                   std::string_view select_after = {}) = 0;
  // The same for the `expected` units right before the caret, nothing
  // selected.
  ReplaceOutcome replace_text_before_caret(std::u16string_view expected, std::u16string_view replacement,
                                           std::string_view select_after = {}) {
    return replace_text_around_caret(TextAroundCaret{.before = std::u16string(expected), .selected = {}, .after = {}},
                                     replacement, select_after);
  }

  // Options shown by the desktop itself beside the caret, where the program
  // cannot place a window of its own there. False when this desktop draws
  // none: the program shows its own window. hide_candidates takes them away.
  virtual bool show_candidates(const std::vector<std::u16string>& options) = 0;
  virtual void hide_candidates() = 0;
  // Whether the global shortcuts reach the program only through the tap's
  // keys: this desktop lets no program grab keys for itself.
  virtual bool shortcuts_through_tap() = 0;
  // Whether a key posted with Ctrl, Alt or Super reaches the focused
  // application with them. Through an input method it may not: GNOME's
  // path typed "ac" for a posted Ctrl+A and Ctrl+C.
  virtual bool posted_keys_keep_modifiers() = 0;
  // Whether typing through the desktop's input method, which the user can
  // turn on, would reach applications whose text this desktop cannot
  // change (a replacement that comes out Unavailable there).
  virtual bool input_method_reaches_more() = 0;

  // Whether this process may read and control other applications.
  virtual bool ax_is_process_trusted() = 0;
  // The same, asking the desktop to prompt the user when it is not.
  virtual bool ax_is_process_trusted_with_prompt() = 0;
  // Told whenever ax_is_process_trusted may answer otherwise; none where
  // this desktop cannot tell, and its callers ask again from time to time.
  virtual TrustChanges* trust_changes() = 0;
  // What the main window tells the user while ax_is_process_trusted is
  // false, where this desktop's way to turn the typing help on is not the
  // Accessibility settings; empty where it is.
  virtual std::string typing_help_off_note() = 0;
  virtual AxElementRef ax_system_wide_element() = 0;
  virtual AxElementRef ax_application_element(std::int32_t pid) = 0;
  // The process id of the application that has the keyboard focus.
  virtual std::optional<std::int32_t> frontmost_application_pid() = 0;

  // The clipboard's text; the error says why there is none (empty, only
  // other kinds of content, an owner that did not answer in time, or a
  // text larger than kMaxClipboardTextBytes).
  virtual std::expected<std::string, std::string> clipboard_text() = 0;
  // The error is the desktop's text.
  virtual std::expected<void, std::string> set_clipboard_text(std::string_view text) = 0;
  // Grows with every write to the clipboard by any program; pasting does
  // not change it. None when the desktop cannot tell.
  virtual std::optional<std::int64_t> clipboard_change_count() = 0;

  // The enabled keyboard input sources by id, and selecting one. Any
  // thread: a fix picks the source its replacement selects on its own.
  virtual std::vector<std::string> enabled_input_source_ids() = 0;
  virtual bool select_input_source(std::string_view id) = 0;

  // Starts opening the Accessibility page of the desktop's privacy
  // settings without waiting; the error is the desktop's reason.
  virtual std::expected<void, std::string> open_accessibility_settings_pane() = 0;
  // The local model server's desktop application.
  virtual bool ollama_app_installed() = 0;
  virtual std::expected<void, std::string> open_ollama_app() = 0;
};

}  // namespace quillora
