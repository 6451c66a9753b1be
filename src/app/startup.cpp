/*
 * Gathers the pieces run() needs into one StartupParts, partly as callbacks that are called later.
 * The set-up callback and the window-event callback both work from the popover_hidden_at of a
 * single SetupParts, which is how they share state.
 */
#include "app/startup.h"

#include "app/setup.h"
#include "app/shortcut_handler.h"
#include "app/shortcuts.h"
#include "base/files.h"
#include "corrector/trust.h"
#include "suggest/word_suggestions.h"
#include "typing/typing_flags.h"
#include "typing/typing_service.h"

namespace quillora {

StartupParts default_startup_parts(Desktop& desktop, std::optional<AppUpdateOptions> updates) {
  // Static because the parts are built over a reference to it: it outlives this call, and repeated
  // calls use the same service.
  static TypingService typing;
  return startup_parts(typing, desktop, std::move(updates));
}

StartupParts startup_parts(TypingIntegration& typing, Desktop& desktop, std::optional<AppUpdateOptions> updates) {
  SetupParts setup;
  setup.prewarm_suggestions = prewarm_suggestions;
  setup.updates = std::move(updates);
  // The fields of setup are filled in before this point, since the set-up callback captures a copy
  // and would miss later changes.
  return StartupParts{
      .typing = typing,
      .desktop = desktop,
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
