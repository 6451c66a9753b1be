#include "app/program.h"

#include <cstdio>
#include <cstdlib>

#include "app/exit_signals.h"
#include "app/run.h"
#include "app/setup.h"
#include "app/single_instance.h"
#include "app/startup.h"
#include "app/startup_desktop.h"
#include "base/diag.h"
#include "base/files.h"
#include "runtime/runtime.h"
#include "shell/gtk/gtk_backend.h"

namespace quillora {
namespace {

enum class Instance { First, Answered, Silent };

// Without a data folder nothing is shared between two programs, and nothing
// is checked.
Instance claim_display(std::unique_ptr<InstanceGuard>& guard) {
  const auto folder = data_folder();
  if (!folder) return Instance::First;
  const char* display = std::getenv("DISPLAY");
  auto claim = claim_single_instance(*folder, display ? display : "", real_clock());
  if (!claim) {
    log_line("cannot make sure that Quillora runs only once: " + claim.error());
    return Instance::First;
  }
  if (std::holds_alternative<AnsweredByRunningInstance>(*claim)) return Instance::Answered;
  if (std::holds_alternative<RunningInstanceSilent>(*claim)) return Instance::Silent;
  guard = std::move(std::get<std::unique_ptr<InstanceGuard>>(*claim));
  return Instance::First;
}

}  // namespace

int run_program(int argc, char** argv, ProgramOptions options) {
  // Before anything opens a file in the data folder, the web storage included.
  move_earlier_data_folder();
  // The options keep the executable's path as it is now, for a restart.
  auto backend = GtkBackend::create(default_gtk_backend_options(argc, argv));
  if (!backend) {
    log_line(backend.error());
    log_line("Quillora needs an X11 desktop. Without one, scripts/run.sh starts it on a virtual display.");
    return 1;
  }
  std::unique_ptr<InstanceGuard> guard;
  switch (claim_display(guard)) {
    case Instance::Answered:
      log_line("Quillora is already running on this display: its main window is shown");
      return 0;
    case Instance::Silent:
      log_line("Quillora is already running on this display but does not answer");
      return 1;
    case Instance::First:
      break;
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
  const int code = run(**backend, runtime, std::move(parts));
  // Detached threads are still running: end the process here, at once.
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace quillora
