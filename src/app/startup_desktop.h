// The desktop the program works on: the desktop's input method (IBus) where
// its daemon answers on the session bus, else the real X11 desktop when it
// runs on one, else the simulated desktop (nothing typed in other
// applications is seen there).
#pragma once

#include <functional>
#include <memory>

#include "desktop/desktop.h"
#include "runtime/clock.h"
#include "runtime/runtime.h"

namespace quillora {

// On the main thread, once GTK is initialised. Logs which desktop it is and
// whether the typing integration can act on other applications, and why
// not.
std::unique_ptr<Desktop> open_startup_desktop(std::function<bool(Task)> post_to_main, Clock& clock);

}  // namespace quillora
