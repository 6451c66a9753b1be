// What the program starts with: the parts that run() installs into the shell.
#pragma once

#include <optional>

#include "app/run.h"
#include "updater/app_updates.h"

namespace quillora {

// The saved shortcuts, the global-shortcut handler, the set-up with the
// window-event handler that shares its quick-panel state, and the
// process-wide settings flags, on `desktop`, updating with `updates` (none:
// the built-in updater settings). The process entry makes the shell, the
// runtime and the desktop and calls run() with these.
StartupParts default_startup_parts(Desktop& desktop, std::optional<AppUpdateOptions> updates = std::nullopt);
// The same over the given typing integration.
StartupParts startup_parts(TypingIntegration& typing, Desktop& desktop,
                           std::optional<AppUpdateOptions> updates = std::nullopt);

}  // namespace quillora
