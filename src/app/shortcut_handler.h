// The one handler of every global-shortcut press and release.
#pragma once

#include "shell/shortcut.h"

namespace quillora {

class App;

// A press of a shortcut in the map in force starts its action: the fix,
// undo and previous-word flows as detached tasks, the floating keyboard's
// toggle at once. Releases, unknown shortcuts and presses while the shortcut
// editor records do nothing.
void shortcut_handler(App& app, const Shortcut& shortcut, ShortcutState state);

}  // namespace quillora
