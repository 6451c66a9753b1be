// The whole program as the process runs it: the real shell and runtime, one
// running program per data folder, exit signals, and the start-up.
#pragma once

#include <functional>
#include <optional>

#include "app/app.h"
#include "updater/app_updates.h"

namespace quillora {

struct ProgramOptions {
  // None: the built-in updater settings.
  std::optional<AppUpdateOptions> updates{};
  // Called once the application state exists, after the program's own
  // services that reach it from other threads have started.
  std::function<void(App& app, const AppHandle& handle)> started{};
};

// Runs the program with the process's arguments (kept for a restart). Gives
// the exit status when the program did not run (no display, another one
// runs already on the data folder, or that cannot be made sure of);
// otherwise ends the process itself once the program ends, since detached
// threads are still running.
int run_program(int argc, char** argv, ProgramOptions options = {});

}  // namespace quillora
