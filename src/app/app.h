// The application handle: what commands, handlers and tasks reach the rest
// of the program through. One per process in the product; tests build a
// fresh one on the fake shell with a manual runtime.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/app_state.h"
#include "app/commands.h"
#include "app/shortcut_tap.h"
#include "desktop/desktop.h"
#include "runtime/clock.h"
#include "runtime/runtime.h"
#include "shell/backend.h"

namespace quillora {

class TypingIntegration;

// The lock-free copies of three settings that update_settings writes and the
// typing integration and the correction engine read.
struct SettingsFlags {
  std::atomic<bool>& auto_fix_on_space;
  std::atomic<bool>& ghost_text_enabled;
  std::atomic<bool>& preserve_chat_slang;
};

struct AppServices {
  Backend& backend;
  Runtime& runtime;
  TypingIntegration& typing;
  Desktop& desktop;
  SettingsFlags flags;
};

// Work that must be done before the process ends, whichever way it ends:
// an exit through the event loop, an exit the loop could not take, or a
// restart after an update.
class ExitHooks {
 public:
  // Hooks are added while the program starts, before anything can exit.
  void add(std::function<void()> hook);
  // Runs the hooks in the order they were added, the first time only; a
  // second caller waits until the first run is done.
  void run_once();

 private:
  std::vector<std::function<void()>> hooks_;
  std::once_flag once_;
};

class App {
 public:
  App(AppServices services, LoadedShortcuts shortcuts);
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  Backend& backend() const { return backend_; }
  Runtime& runtime() const { return runtime_; }
  Clock& clock() const { return runtime_.clock(); }
  AppState& state() { return state_; }
  TypingIntegration& typing() const { return typing_; }
  Desktop& desktop() const { return desktop_; }
  const SettingsFlags& flags() const { return flags_; }
  CommandTable& commands() { return commands_; }
  ExitHooks& exit_hooks() { return exit_hooks_; }
  // Serves the global shortcuts where the shell cannot grab them.
  ShortcutTap& shortcut_tap() { return shortcut_tap_; }

  // Ends the application with this exit code through the event loop, whose
  // exit runs the exit hooks. When the loop cannot take the request, runs
  // the hooks here and ends the process at once.
  void quit(int code);
  // Runs the exit hooks, then restarts the program.
  void restart();

 private:
  Backend& backend_;
  Runtime& runtime_;
  TypingIntegration& typing_;
  Desktop& desktop_;
  SettingsFlags flags_;
  AppState state_;
  CommandTable commands_;
  ExitHooks exit_hooks_;
  // Last: it goes first, before anything its events reach.
  ShortcutTap shortcut_tap_{*this};
};

// The application as seen from threads that may outlive it (signals, later
// starts of the program): work runs while the application exists, and none
// once it has ended.
class AppHandle {
 public:
  explicit AppHandle(App& app);
  // Runs `work` on the calling thread unless the application has ended;
  // false when it has.
  bool with_app(const std::function<void(App&)>& work) const;
  // From now on no work runs; waits for work that is running.
  void end() const;

 private:
  struct Shared {
    std::mutex mutex;
    App* app = nullptr;
  };
  std::shared_ptr<Shared> shared_;
};

}  // namespace quillora
