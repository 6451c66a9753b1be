#include "app/startup.h"

#include "app/setup.h"
#include "app/shortcut_handler.h"
#include "app/shortcuts.h"
#include "base/files.h"
#include "corrector/trust.h"
#include "macos/typing_flags.h"
#include "macos/typing_integration.h"
#include "suggest/word_suggestions.h"

namespace quillora {
namespace {

// Stands in until the typing integration is built: no flow runs, the
// floating keyboard stays hidden and nothing is typed or suggested.
class NullTypingIntegration final : public TypingIntegration {
 public:
  void shortcut_fix_flow(App&, bool, std::optional<AiMode>) override {}
  void highlight_previous_word(App&) override {}
  void undo_last_fix(App&) override {}
  void auto_space_tap_thread(App&) override {}
  bool toggle_keymap_visibility(App&) override { return false; }
  std::expected<void, std::string> type_unicode_text(std::string_view) override { return {}; }
  void clear_suggestion_state() override {}
  bool suggestion_visible() const override { return false; }
  void hide_suggestion(App&, std::uint64_t) override {}
};

}  // namespace

StartupParts default_startup_parts() {
  static NullTypingIntegration typing;
  SetupParts setup;
  setup.prewarm_suggestions = prewarm_suggestions;
  return StartupParts{
      .typing = typing,
      .flags = {AUTO_FIX_ON_SPACE(), GHOST_TEXT_ENABLED(), PRESERVE_CHAT_SLANG},
      .load_shortcuts =
          [] {
            // The data folder is opened here first: the temporary files of
            // writes that were killed midway go before anything is written.
            if (const auto folder = data_folder()) remove_stale_temporary_files(*folder);
            return load_startup_shortcuts();
          },
      .setup = [setup](App& app, const ShortcutConfig& loaded) { return app_setup(app, loaded, setup); },
      .window_event = [hidden_at = setup.popover_hidden_at](App& app, Window& window, const WindowEvent& event) {
        return window_event_handler(app, *hidden_at, window, event);
      },
      .shortcut_handler = shortcut_handler,
  };
}

}  // namespace quillora
