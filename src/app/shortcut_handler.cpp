#include "app/shortcut_handler.h"

#include <optional>

#include "app/app.h"
#include "typing/typing_integration.h"

namespace quillora {

void shortcut_handler(App& app, const Shortcut& shortcut, ShortcutState state) {
  // A press that was on its way when a capture began belongs to the capture.
  if (state == ShortcutState::Released || app.state().shortcuts_paused()) return;
  const std::optional<ShortcutAction> action = app.state().shortcut_action(shortcut);
  if (!action) return;

  // The flows decide themselves whether they may run; the handler never waits
  // for one, so the shortcut service is never held up by a fix.
  switch (*action) {
    case ShortcutAction::Fix:
      app.runtime().spawn([&app] { app.typing().shortcut_fix_flow(app, false, std::nullopt); });
      return;
    case ShortcutAction::FixMax:
      app.runtime().spawn([&app] { app.typing().shortcut_fix_flow(app, false, AiMode::GeminiApi); });
      return;
    case ShortcutAction::Layout:
      app.runtime().spawn([&app] { app.typing().shortcut_fix_flow(app, true, std::nullopt); });
      return;
    case ShortcutAction::HighlightPrev:
      app.runtime().spawn([&app] { app.typing().highlight_previous_word(app); });
      return;
    case ShortcutAction::Undo:
      app.runtime().spawn([&app] { app.typing().undo_last_fix(app); });
      return;
    case ShortcutAction::Keymap:
      (void)app.typing().toggle_keymap_visibility(app);
      return;
  }
}

}  // namespace quillora
