#include "app/run.h"

#include "app/app_context.h"
#include "base/diag.h"
#include "memory/word_counts.h"

namespace quillora {
namespace {

constexpr int kStartFailedStatus = 101;

// Long enough for work under way in another application's text (a
// replacement's keys) to finish; not for a server that does not answer.
constexpr auto kRunningTasksPatience = std::chrono::seconds(3);

// Installs the handlers, builds the application and runs the event loop.
int build_and_serve(App& app, Backend& backend, StartupParts& parts, const ShortcutConfig& loaded_config) {
  if (parts.shortcut_handler) {
    backend.set_shortcut_handler([&app, handler = std::move(parts.shortcut_handler)](
                                     const Shortcut& shortcut, ShortcutState state) { handler(app, shortcut, state); });
  }
  if (parts.setup) {
    backend.set_setup_hook(
        [&app, setup = std::move(parts.setup), loaded_config]() -> ShellResult { return setup(app, loaded_config); });
  }
  if (parts.window_event) {
    backend.set_window_event_handler([&app, handler = std::move(parts.window_event)](
                                         Window& window, const WindowEvent& event) { return handler(app, window, event); });
  }
  backend.set_command_handler([&app](CommandCall& call) { return dispatch_command(app, call); });

  // The main thread only waits meanwhile.
  AppContext context;
  if (auto built = run_on_thread_and_join(kContextThreadStackBytes, [&context] { context = build_app_context(); });
      !built) {
    log_line("cannot create a thread with an 8 MiB stack to build the application configuration: " + built.error());
    return kStartFailedStatus;
  }

  if (auto built = backend.build(context); !built) {
    log_line("error while running Quillora: " + built.error());
    return kStartFailedStatus;
  }
  auto exit_code = backend.run([&app] { handle_exit(app); });
  if (!exit_code) {
    log_line("error while running Quillora: " + exit_code.error());
    return kStartFailedStatus;
  }
  return *exit_code;
}

}  // namespace

void handle_exit(App& app) { app.exit_hooks().run_once(); }

int run(Backend& backend, Runtime& runtime, StartupParts parts) {
  LoadedShortcuts loaded = parts.load_shortcuts ? parts.load_shortcuts() : LoadedShortcuts{};
  const ShortcutConfig loaded_config = loaded.config;

  // The state exists before any handler can reach it.
  App app(AppServices{backend, runtime, parts.typing, parts.desktop, parts.flags}, std::move(loaded));
  // The counts of the last 30 seconds are written on the way out.
  app.exit_hooks().add(flush_word_counts);
  for (auto& hook : parts.exit_hooks) app.exit_hooks().add(std::move(hook));
  const AppHandle handle(app);
  // The main window hears when the typing help may have turned on or off,
  // rather than asking again and again.
  if (TrustChanges* changes = parts.desktop.trust_changes()) {
    changes->listen([handle] {
      (void)handle.with_app([](App& running) {
        (void)running.backend().emit("accessibility-changed", running.desktop().ax_is_process_trusted());
      });
    });
  }
  if (parts.started) parts.started(app, handle);

  const int code = build_and_serve(app, backend, parts, loaded_config);

  // Nothing reaches the application once it has gone: neither threads that
  // hold the handle nor tasks, delayed or queued, that hold the application.
  handle.end();
  if (parts.end_process) {
    (void)runtime.shut_down(kRunningTasksPatience);
    parts.end_process(code);
  }
  (void)runtime.shut_down(std::nullopt);
  return code;
}

}  // namespace quillora
