// The process entry: the real shell and runtime, and the program's start-up.
#include <cstdio>
#include <cstdlib>

#include "app/run.h"
#include "app/startup.h"
#include "base/diag.h"
#include "runtime/runtime.h"
#include "shell/gtk/gtk_backend.h"

int main(int argc, char** argv) {
  using namespace quillora;
  // The options keep the executable's path as it is now, for a restart.
  auto backend = GtkBackend::create(default_gtk_backend_options(argc, argv));
  if (!backend) {
    log_line(backend.error());
    log_line("Quillora needs an X11 desktop. Without one, run it under a virtual display: xvfb-run -a scripts/run.sh");
    return 1;
  }
  ThreadRuntime runtime;
  const int code = run(**backend, runtime, default_startup_parts());
  // Detached threads are still running: end the process here, at once.
  std::fflush(nullptr);
  std::_Exit(code);
}
