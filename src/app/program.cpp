#include "app/program.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "app/exit_signals.h"
#include "app/run.h"
#include "app/setup.h"
#include "app/single_instance.h"
#include "app/startup.h"
#include "app/startup_desktop.h"
#include "base/diag.h"
#include "base/files.h"
#include "desktop/ibus/ibus_desktop.h"
#include "runtime/runtime.h"
#include "shell/gtk/gtk_backend.h"

namespace quillora {
namespace {

// "this display", or "display :1" for another one.
std::string which_display(std::string_view theirs, std::string_view ours) {
  return display_key(theirs) == display_key(ours) ? "this display" : "display " + std::string(theirs);
}

// One program per data folder. Gives the exit status when this start must
// not run: another program runs on the data folder, or that cannot be made
// sure of. Without a data folder nothing is shared between two programs.
std::optional<int> claim_data_folder(std::unique_ptr<InstanceGuard>& guard) {
  const auto folder = data_folder();
  if (!folder) return std::nullopt;
  const char* display_variable = std::getenv("DISPLAY");
  const std::string display = display_variable ? display_variable : "";
  auto claim = claim_single_instance(*folder, display, real_clock());
  if (!claim) {
    log_line("cannot make sure that Quillora runs only once, so it does not start: " + claim.error());
    return 1;
  }
  if (auto* held = std::get_if<std::unique_ptr<InstanceGuard>>(&*claim)) {
    guard = std::move(*held);
    return std::nullopt;
  }
  if (const auto* answered = std::get_if<AnsweredByRunningInstance>(&*claim)) {
    const std::string where = which_display(answered->display, display);
    log_line("Quillora is already running on " + where + ": its main window is shown" +
             (where == "this display" ? "" : " there"));
    return 0;
  }
  if (std::holds_alternative<EarlierBuildRunning>(*claim)) {
    log_line("An earlier build of Quillora runs on the data folder " + folder->string() +
             ": quit it, then start Quillora again");
    return 1;
  }
  if (std::holds_alternative<RunningInstanceBusy>(*claim)) {
    log_line("Quillora is already running but is busy answering other starts: try again in a moment");
    return 1;
  }
  const auto& silent = std::get<RunningInstanceSilent>(*claim);
  log_line(silent.display.empty()
               ? std::string("Quillora is already running but does not answer")
               : "Quillora is already running on " + which_display(silent.display, display) + " but does not answer");
  return 1;
}

// Threads of the program's own still reach the application, the desktop and
// the shell: the process ends before any of them goes.
[[noreturn]] void end_program(Desktop& desktop, int code) {
  // The input method's daemon gets the user's engine back.
  if (auto* input_method = dynamic_cast<ibus::IbusDesktop*>(&desktop)) input_method->stop();
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace

int run_program(int argc, char** argv, ProgramOptions options) {
  if (const auto relayed = run_in_own_process_group(argv)) return *relayed;
  // Before anything opens a file in the data folder, the web storage included.
  move_earlier_data_folder();
  // The options keep the executable's path as it is now, for a restart.
  GtkBackendOptions backend_options = default_gtk_backend_options(argc, argv);
  // Before the shell, which opens the web engine's data in the data folder:
  // a later start hands over without touching it, and without waiting on a
  // display that the running program may hold.
  std::unique_ptr<InstanceGuard> guard;
  if (const auto status = claim_data_folder(guard)) return *status;
  auto backend = GtkBackend::create(std::move(backend_options));
  if (!backend) {
    log_line(backend.error());
    log_line("Quillora needs an X11 desktop. Without one, scripts/run.sh starts it on a virtual display.");
    return 1;
  }

  ThreadRuntime runtime;
  const std::unique_ptr<Desktop> desktop = open_startup_desktop(
      [&backend](Task task) { return (*backend)->post_to_main(std::move(task)).has_value(); }, real_clock());
  StartupParts parts = default_startup_parts(*desktop, std::move(options.updates));
  parts.started = [&guard, started = std::move(options.started)](App& app, const AppHandle& handle) {
    if (auto routed = route_exit_signals(app.runtime(), handle); !routed) log_line(routed.error());
    if (guard) {
      auto served = guard->serve(app.runtime(), [handle] {
        (void)handle.with_app([](App& running) {
          (void)running.backend().post_to_main([&running] { tray_menu_handler(running, "show"); });
        });
      });
      if (!served) log_line("later starts of Quillora cannot reach this one: " + served.error());
    }
    if (started) started(app, handle);
  };
  parts.end_process = [&desktop](int code) { end_program(*desktop, code); };
  end_program(*desktop, run(**backend, runtime, std::move(parts)));
}

}  // namespace quillora
