// Start-up, the event loop and the exit.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "app/app.h"

namespace quillora {

// The configuration is built on a thread of its own with this stack.
inline constexpr std::size_t kContextThreadStackBytes = 8 * 1024 * 1024;

// The parts of the program that start-up installs into the shell, each a
// function of the module that owns it. A part left empty is not installed.
struct StartupParts {
  TypingIntegration& typing;
  Desktop& desktop;
  SettingsFlags flags;
  // Reads the saved shortcut configuration and builds the map in force.
  // Empty: the default configuration with no shortcut live.
  std::function<LoadedShortcuts()> load_shortcuts{};
  // Set-up once the windows exist, given the configuration as loaded.
  std::function<ShellResult(App& app, const ShortcutConfig& loaded)> setup{};
  std::function<WindowEventReply(App& app, Window& window, const WindowEvent& event)> window_event{};
  std::function<void(App& app, const Shortcut& shortcut, ShortcutState state)> shortcut_handler{};
  // Work that must be done before the process ends, in this order.
  std::vector<std::function<void()>> exit_hooks{};
  // Called once the application state exists, before the shell is built:
  // the process's own services whose threads reach the application through
  // the handle (exit signals, later starts). The handle ends when run()
  // returns.
  std::function<void(App& app, const AppHandle& handle)> started{};
  // Ends the process with the exit status while the application still
  // exists, once the runtime has shut down (or its running tasks have had a
  // few seconds): threads of the program's own (the taps) reach the
  // application until the process ends. Empty: run() waits for every
  // running task and returns the status; the application goes.
  std::function<void(int status)> end_process{};
};

// Loads the shortcuts, creates the application state, installs the handlers,
// builds the configuration on its own thread, builds the application and
// runs the event loop. Then the runtime shuts down: no task starts after
// the application has gone. Gives the loop's exit code, or 101 when
// start-up failed (the reason is logged), to end_process when one is set.
int run(Backend& backend, Runtime& runtime, StartupParts parts);

// The exit event: runs the exit hooks, the word counts' write first.
void handle_exit(App& app);

}  // namespace quillora
