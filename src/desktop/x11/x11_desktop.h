// The desktop seam (desktop.h) on a real X11 desktop: keys watched with
// XInput 2 and posted with XTest, the focused text of other applications
// over the accessibility bus, the CLIPBOARD selection, the active window
// and the XKB groups as input sources.
#pragma once

#include <atomic>
#include <expected>
#include <memory>
#include <mutex>
#include <string>

#include "desktop/desktop.h"
#include "desktop/atspi/accessibility.h"
#include "desktop/atspi/accessibility_bus.h"
#include "desktop/x11/active_window.h"
#include "desktop/x11/clipboard.h"
#include "desktop/x11/focus_tracker.h"
#include "desktop/x11/key_poster.h"
#include "desktop/x11/keyboard_hold.h"
#include "desktop/x11/keyboard_layouts.h"

namespace quillora::x11 {

// Why the accessibility bus cannot be asked to turn toolkit accessibility on.
inline constexpr std::string_view kNoAccessibilityBus = "the session bus has no accessibility bus";

class X11Desktop final : public Desktop {
 public:
  // How long a call on the session bus may take.
  static constexpr Duration kBusTimeout = std::chrono::seconds(1);
  // How long a restore of the clipboard waits for the application a paste
  // was posted to to fetch the pasted text.
  static constexpr Duration kPasteFetchLimit = std::chrono::milliseconds(500);
  // How long typed text waits for the user to let go of a key a tap took:
  // keys typed before would go to the tap's grab, not to the application.
  static constexpr Duration kDroppedKeyReleaseLimit = std::chrono::milliseconds(1500);

  // On the main thread, after GTK is initialised on an X11 display.
  static std::expected<std::unique_ptr<X11Desktop>, std::string> open(PostToMain post_to_main, Clock& clock);
  ~X11Desktop() override;
  X11Desktop(const X11Desktop&) = delete;
  X11Desktop& operator=(const X11Desktop&) = delete;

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

  // The system-wide element's focus is then found among every
  // application's active windows on the accessibility bus, not in the
  // display's active window: an X display beside Wayland clients (XWayland)
  // sees none of theirs.
  void find_focus_on_bus_only();

 private:
  X11Desktop(std::unique_ptr<KeyPoster> poster, std::unique_ptr<Clipboard> clipboard,
             std::unique_ptr<ActiveWindow> active_window, std::unique_ptr<KeyboardLayouts> layouts,
             KeyboardHold hold);
  // Connects on first use, and again later while the bus does not answer.
  Accessibility* accessibility();
  // Comes with the connection.
  FocusTracker* focus_tracker();
  // Whether keys typed now may go to a password field: they never reach a
  // tap, as the secure input of other desktops keeps them from every
  // watcher; clicks always do. True also when the focused element or its
  // role cannot be known.
  bool keys_hidden_from_taps();

  std::unique_ptr<KeyPoster> poster_;
  std::unique_ptr<Clipboard> clipboard_;
  std::unique_ptr<ActiveWindow> active_window_;
  std::atomic<bool> focus_on_bus_only_{false};
  std::unique_ptr<KeyboardLayouts> layouts_;
  std::mutex hold_mutex_;  // guards hold_
  KeyboardHold hold_;
  std::mutex accessibility_mutex_;
  std::unique_ptr<Accessibility> accessibility_;
  std::unique_ptr<FocusTracker> focus_;
  // A paste was posted since the program last wrote the clipboard.
  std::atomic<bool> paste_posted_{false};
  TrustChanges trust_changes_;
  std::unique_ptr<atspi::AccessibilityWatch> watch_;
  // The key code of the last press a tap dropped, until text is typed: its
  // passive grab takes every key until the key is let go.
  std::atomic<unsigned> dropped_press_{0};
};

}  // namespace quillora::x11
