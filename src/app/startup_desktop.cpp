/*
 * Tries the desktops in a fixed order and returns the first that opens, ending with the simulated
 * one, so the caller gets a desktop even where neither IBus nor X11 works. Each outcome is logged
 * on the way, with the error text of an attempt that failed. Only a failure to open moves on to
 * the next desktop.
 */
#include "app/startup_desktop.h"

#include <cstdlib>
#include <string>

#include "base/diag.h"
#include "desktop/ibus/ibus_desktop.h"
#include "desktop/sim/sim_desktop.h"
#include "desktop/atspi/accessibility_bus.h"
#include "desktop/x11/x11_desktop.h"

namespace quillora {
namespace {

// How long the session bus may take to say whether the daemon runs.
constexpr Duration kInputMethodPatience = std::chrono::seconds(1);

// The desktop's input method, where its daemon runs: it serves X11 and
// Wayland applications alike, without toolkit accessibility.
std::unique_ptr<Desktop> open_input_method_desktop(const std::function<bool(Task)>& post_to_main, Clock& clock) {
  if (!ibus::EngineHost::daemon_answers(kInputMethodPatience)) {
    log_line("the input method (IBus) does not run in this session: \"ibus-daemon -drx\" starts it, and the "
             "program uses it from its next start");
    return nullptr;
  }
  // An answering daemon is not enough, as the engine can still fail to open. Null then sends the
  // caller on to X11.
  auto opened = ibus::IbusDesktop::open(post_to_main, clock);
  if (!opened) {
    log_line("the input method (IBus) answers on the session bus, but the program's engine cannot work there (" +
             opened.error() + ")");
    return nullptr;
  }
  log_line("the typing integration works through the input method (IBus), which answers on the session bus: "
           "every application that types through it is served, on X11 and on Wayland");
  return std::move(*opened);
}

// Only words the log line. The accessibility bus is asked once the desktop is known not to be
// trusted, to tell a missing bus from accessibility that is merely turned off.
std::string real_desktop_status(Desktop& desktop) {
  if (desktop.ax_is_process_trusted()) {
    return "the typing integration is active on the X11 desktop";
  }
  if (!atspi::accessibility_bus_answers(x11::X11Desktop::kBusTimeout)) {
    return "the typing integration is inactive: the session bus has no accessibility bus (at-spi2-core), so the "
           "text of other applications cannot be read";
  }
  return "the typing integration is inactive until toolkit accessibility is turned on: the main window's "
         "Accessibility banner turns it on";
}

}  // namespace

std::unique_ptr<Desktop> open_startup_desktop(std::function<bool(Task)> post_to_main, Clock& clock) {
  // The callback is lent by reference here, so it is still whole for the X11 attempt below, which
  // moves it away.
  if (auto input_method = open_input_method_desktop(post_to_main, clock)) return input_method;
  // Stands for an unset and an empty DISPLAY alike; a failed X11 open replaces it.
  std::string reason = "DISPLAY is not set";
  if (const char* display = std::getenv("DISPLAY"); display != nullptr && *display != '\0') {
    auto real = x11::X11Desktop::open(std::move(post_to_main), clock);
    if (real) {
      log_line(real_desktop_status(**real));
      return std::move(*real);
    }
    reason = real.error();
  }
  log_line("the typing integration is inactive: there is no X11 desktop to work on (" + reason +
           "), so the program runs on a simulated one and nothing typed in other applications is fixed or "
           "completed");
  return std::make_unique<SimDesktop>(clock);
}

}  // namespace quillora
