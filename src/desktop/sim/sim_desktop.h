// The simulated desktop: applications with one text field each, one of them
// frontmost, their Accessibility as real applications answer it (some only
// through the application, some only after being asked to build their tree,
// some hung, some secure), a clipboard with a change count, the keyboard
// input sources and the held modifier keys. Every key event, typed here as
// the user or posted by the program, passes each enabled tap first (which may
// drop the keys it declared droppable) and then acts on the frontmost field. Time is the given clock's,
// so tests run it on a manual clock.
//
// The program runs on it where no real desktop is available: nothing is
// typed there and Accessibility is not granted.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/desktop.h"
#include "desktop/sim/sim_field.h"
#include "desktop/tap_slot.h"
#include "runtime/clock.h"

namespace quillora {

// How an application answers Accessibility.
enum class SimAxMode {
  Full,
  // The focused element only through the application's element.
  ThroughApplicationOnly,
  // No focused element until AXManualAccessibility is set, which it accepts.
  NoTreeUntilManual,
  // No focused element ever, and it refuses AXManualAccessibility.
  NoTree,
  // Every call waits out the messaging time-out and fails.
  Hung,
  // A password field: the element and its selection, but no text or bounds,
  // and nothing is copied from it.
  SecureField,
  // A focused element without any text: no selection, text or bounds.
  NoText,
  // A terminal: its text as a field's, with the terminal's role.
  Terminal,
};

// Why the Accessibility settings page cannot be opened here.
inline constexpr std::string_view kNoSettingsPaneReason =
    "this desktop has no system settings window with an Accessibility page";

struct SimPostedKey {
  KeyEvent event;
  TimePoint at;
};

class SimDesktop final : public Desktop {
 public:
  // How wide one UTF-16 unit of text draws in a field, in points.
  static constexpr double kUnitWidth = 8;
  // The messaging time-out of Accessibility calls until the process sets one.
  static constexpr float kDefaultMessagingTimeout = 6.0F;
  // The key code of the keys that type() presses for characters: a key that
  // types its text and means nothing else.
  static constexpr std::uint16_t kTextKey = 0xFF;

  explicit SimDesktop(Clock& clock);
  ~SimDesktop() override;
  SimDesktop(const SimDesktop&) = delete;
  SimDesktop& operator=(const SimDesktop&) = delete;

  // ---- Desktop
  std::unique_ptr<EventTap> create_event_tap(std::uint64_t event_mask, TapCallback callback) override;
  std::shared_ptr<TapRunLoop> attach_to_run_loop(EventTap& tap) override;
  bool post_key_event(const KeyEvent& event) override;
  std::uint64_t modifier_flags() override;
  std::expected<TextAroundCaret, std::string> text_around_caret() override;
  ReplaceOutcome replace_text_around_caret(const TextAroundCaret& expected, std::u16string_view replacement,
                                           std::string_view select_after = {}) override;
  bool show_candidates(const std::vector<std::u16string>& options) override;
  void hide_candidates() override;
  bool shortcuts_through_tap() override;
  bool posted_keys_keep_modifiers() override;
  bool input_method_reaches_more() override;
  bool ax_is_process_trusted() override;
  bool ax_is_process_trusted_with_prompt() override;
  TrustChanges* trust_changes() override;
  std::string typing_help_off_note() override;
  AxElementRef ax_system_wide_element() override;
  AxElementRef ax_application_element(std::int32_t pid) override;
  std::optional<std::int32_t> frontmost_application_pid() override;
  std::expected<std::string, std::string> clipboard_text() override;
  std::expected<void, std::string> set_clipboard_text(std::string_view text) override;
  std::optional<std::int64_t> clipboard_change_count() override;
  std::vector<std::string> enabled_input_source_ids() override;
  bool select_input_source(std::string_view id) override;
  std::expected<void, std::string> open_accessibility_settings_pane() override;
  bool ollama_app_installed() override;
  std::expected<void, std::string> open_ollama_app() override;

  // ---- Accessibility trust, as the user sets it in the system settings
  void set_accessibility_trusted(bool trusted);
  // From now on the desktop tells the program of each change of trust, as
  // the real desktops do, rather than leaving it to ask again.
  void tell_trust_changes();
  // The next `count` taps are refused though the trust stays, as a check
  // that timed out on a busy machine is, with no change told.
  void refuse_taps(int count);
  int accessibility_prompts_shown() const;

  // ---- Applications
  // Opens an application with an empty field at the front; gives its
  // process id, never used before in this process.
  std::int32_t open_app(SimAxMode mode = SimAxMode::Full);
  // Any id, also one of no application, as the desktop would report it.
  void set_frontmost_pid(std::optional<std::int32_t> pid);
  // The frontmost application's field, in the notation of parse_sim_field.
  // Setting it from a malformed notation is a mistake in the test and stops
  // the program.
  void set_field(std::string_view marked);
  std::string field() const;
  SimField field_state() const;
  // Where the frontmost application's field lies on the screen.
  void set_field_frame(ScreenRect frame);
  // What the frontmost application answers for the bounds of any range.
  void set_text_bounds(ScreenRect bounds);
  // The frontmost application puts what Cmd+C copies on the clipboard only
  // this long after the key.
  void set_copy_delay(Duration delay);
  // The frontmost application moves both ends of a selection set through
  // Accessibility to the start of their caret units.
  void snap_selections_to_units(bool snap);
  // How often the application was asked to build its accessibility tree.
  int manual_accessibility_requests(std::int32_t pid) const;
  // The time-out the last call on an element of this application waited
  // with, or none before any call.
  std::optional<float> last_messaging_timeout(std::int32_t pid) const;

  // ---- Clipboard
  // Another application writes the clipboard.
  void copy_to_clipboard(std::string_view text);
  void copy_non_text_to_clipboard();
  // The clipboard's text, none when it holds no text.
  std::optional<std::string> clipboard() const;
  void set_change_count_available(bool available);
  // Writes of this program fail with this text from now on; none lets them
  // through again.
  void fail_clipboard_writes(std::optional<std::string> error);

  // ---- Keyboard
  // The user holds these modifiers, for `duration` or until released.
  void hold_modifiers(std::uint64_t flags, std::optional<Duration> duration = std::nullopt);
  void release_modifiers();
  // The user types the text, one key press per character: Return for a line
  // feed, Tab for a tab, Space for a space, kTextKey for any other.
  void type(std::string_view text);
  // The user presses one key with the held modifiers added.
  void press(std::uint16_t key_code, std::uint64_t flags = 0, std::u16string text = {});
  void click();
  // Events cannot be made from now on (or again, with false).
  void fail_event_creation(bool fail);
  // Only `events` more events can be made.
  void fail_event_creation_after(std::size_t events);
  // Posted events that carry text are made but reach no tap and no field,
  // as where another program's grab takes them (or again, with false).
  void lose_posted_text(bool lose);
  // What the program posted, in order, with the time of each post.
  std::vector<SimPostedKey> posted_keys() const;
  void clear_posted_keys();

  // ---- Taps
  // The desktop disables every tap and tells each (timeout or user input).
  void disable_taps(InputEventType reason);
  // Taps that are attached to a loop, enabled and valid.
  std::size_t serving_taps() const;
  void fail_run_loop_sources(bool fail);

  // ---- Input sources
  void set_input_sources(std::vector<std::string> ids);
  std::optional<std::string> selected_input_source() const;

  // ---- What a desktop without window positions or key grabs does instead
  // The desktop draws the program's options beside the caret itself from
  // the next show on; what it shows stays until hidden.
  void set_draws_candidates(bool draws);
  // The options it shows now; none when it shows none.
  std::optional<std::vector<std::u16string>> shown_candidates() const;
  // The global shortcuts reach the program only through the tap's keys.
  void set_shortcuts_through_tap(bool through_tap);
  void set_posted_keys_keep_modifiers(bool keep);
  // Fields whose text reads but cannot be changed here, as on a desktop
  // where only its input method would reach them.
  void set_text_unchangeable(bool unchangeable);
  // Fields whose application does not tell whether text is selected, as
  // GTK 3's through an input method with the accessibility bus off: no text
  // around the caret is given, and a replacement that expects nothing
  // selected is refused.
  void set_selection_hidden(bool hidden);

  // The desktop's own record of an application.
  struct Application;

 private:
  class Element;

  // The event goes through the taps, then to the frontmost field.
  void deliver(const InputEvent& event);
  void apply_to_field_locked(const InputEvent& event);
  void settle_locked();
  void write_clipboard_locked(std::string text);
  Application* frontmost_locked();
  const Application* frontmost_locked() const;

  Clock& clock_;
  mutable std::mutex mutex_;
  bool trusted_ = false;
  int prompts_shown_ = 0;
  int refused_taps_ = 0;
  bool tells_trust_changes_ = false;
  TrustChanges trust_changes_;

  std::map<std::int32_t, std::unique_ptr<Application>> apps_;
  std::optional<std::int32_t> frontmost_;
  float process_timeout_ = kDefaultMessagingTimeout;

  enum class ClipboardKind { Empty, Text, Other };
  ClipboardKind clipboard_kind_ = ClipboardKind::Empty;
  std::string clipboard_text_;
  std::int64_t change_count_ = 100;
  bool change_count_available_ = true;
  std::optional<std::string> clipboard_write_error_;
  struct PendingCopy {
    TimePoint due;
    std::string text;
  };
  std::vector<PendingCopy> pending_copies_;

  std::uint64_t held_flags_ = 0;
  std::optional<TimePoint> held_until_;
  bool fail_events_ = false;
  std::optional<std::size_t> events_before_failing_;
  std::vector<SimPostedKey> posted_;

  std::vector<std::weak_ptr<TapSlot>> taps_;
  bool fail_run_loops_ = false;

  std::vector<std::string> input_sources_;
  std::optional<std::string> selected_input_source_;

  bool draws_candidates_ = false;
  std::optional<std::vector<std::u16string>> shown_candidates_;
  bool shortcuts_through_tap_ = false;
  bool posted_keys_keep_modifiers_ = true;
  bool text_unchangeable_ = false;
  bool selection_hidden_ = false;
  bool lose_posted_text_ = false;
};

}  // namespace quillora
