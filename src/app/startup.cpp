#include "app/startup.h"

#include "app/setup.h"
#include "app/shortcut_handler.h"
#include "app/shortcuts.h"
#include "base/diag.h"
#include "base/files.h"
#include "corrector/trust.h"
#include "desktop/sim/sim_desktop.h"
#include "runtime/clock.h"
#include "suggest/word_suggestions.h"
#include "typing/typing_flags.h"
#include "typing/typing_service.h"

namespace quillora {

StartupParts default_startup_parts() {
  static TypingService typing;
  // Until the program has a real desktop, it runs on the simulated one,
  // where Accessibility is not granted and nothing is typed.
  static SimDesktop desktop(real_clock());
  log_line(
      "the typing integration is inactive: this build has no real desktop for it yet and runs on a simulated "
      "one, so nothing typed in other applications is fixed or completed");
  return startup_parts(typing, desktop);
}

StartupParts startup_parts(TypingIntegration& typing, Desktop& desktop) {
  SetupParts setup;
  setup.prewarm_suggestions = prewarm_suggestions;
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
