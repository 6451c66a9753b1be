// What the program starts with: the parts that run() installs into the shell.
#pragma once

#include "app/run.h"

namespace quillora {

// The saved shortcuts, the global-shortcut handler, the set-up with the
// window-event handler that shares its quick-panel state, and the
// process-wide settings flags. The process entry makes the shell and the
// runtime and calls run() with these.
StartupParts default_startup_parts();
// The same over the given typing integration and desktop.
StartupParts startup_parts(TypingIntegration& typing, Desktop& desktop);

}  // namespace quillora
