// What the program starts with: the parts that run() installs into the shell.
#pragma once

#include "app/run.h"

namespace quillora {

// The saved shortcuts, the global-shortcut handler, the set-up with the
// window-event handler that shares its quick-panel state, and the
// process-wide settings flags, on `desktop`. The process entry makes the
// shell, the runtime and the desktop and calls run() with these.
StartupParts default_startup_parts(Desktop& desktop);
// The same over the given typing integration.
StartupParts startup_parts(TypingIntegration& typing, Desktop& desktop);

}  // namespace quillora
