// The desktop seam (desktop.h) on the desktop's input method, on X11 and on
// Wayland alike: the program's engine (typing_engine.h) sees every key of
// the focused application, types, and replaces the text before the caret;
// the text around the caret and the caret's place come from the
// application through the daemon. What an input method has no part in (the
// clipboard, the frontmost application, the settings) comes from the X11
// desktop where there is an X display, XWayland's too.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "desktop/desktop.h"
#include "desktop/ibus/engine_host.h"
#include "desktop/ibus/password_check.h"
#include "desktop/ibus/typing_engine.h"
#include "desktop/x11/clipboard.h"
#include "runtime/clock.h"

namespace quillora::ibus {

class IbusDesktop final : public Desktop {
 public:
  // How long the daemon may take to register the engine and put it in use.
  static constexpr Duration kStartTimeout = std::chrono::seconds(3);

  // On the main thread, after GTK is initialised: the engine registered
  // with the session's daemon and in use; the error says why not.
  static std::expected<std::unique_ptr<IbusDesktop>, std::string> open(x11::PostToMain post_to_main, Clock& clock);

  // `x11` serves what the input method lacks (none without a display);
  // `wayland` says the session is a Wayland one, whose applications the X11
  // desktop cannot see into and whose shell lets no program grab keys;
  // `password_check` tells password fields that do not say so themselves.
  IbusDesktop(std::unique_ptr<Desktop> x11, bool wayland, std::unique_ptr<PasswordCheck> password_check);
  ~IbusDesktop() override;
  IbusDesktop(const IbusDesktop&) = delete;
  IbusDesktop& operator=(const IbusDesktop&) = delete;

  // The engine, for its host to serve; attach() hands it the host's actions.
  TypingEngine& engine() { return *engine_; }
  void attach(std::unique_ptr<EngineHost> host);
  // Ends the host, which gives the daemon the user's previous engine back;
  // the desktop stays usable, its keys and text gone. For a program that
  // ends without destroying what its threads may still use.
  void stop();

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

 private:
  class Relay;

  // The accessibility bus (the X11 desktop's) reads the whole text of an
  // application and sets selections: used first where it is on, for
  // Wayland clients too.
  bool x11_accessibility();
  // The focused field's application tells the input method its selection.
  bool application_reports_selection();

  std::unique_ptr<Relay> relay_;
  // Ended before the engine, which its answers reach.
  std::unique_ptr<PasswordCheck> password_check_;
  std::unique_ptr<TypingEngine> engine_;
  std::unique_ptr<EngineHost> host_;
  std::unique_ptr<Desktop> x11_;
  const bool wayland_;
};

}  // namespace quillora::ibus
