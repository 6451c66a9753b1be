/*
 * Opens X connections that close with their owning pointer, and collects X errors by swapping
 * Xlib's process-wide error handler. The trap's state is global because such a handler is given no
 * user data. The mutex stays locked from constructor to finish(), so a thread must not open a
 * second trap inside its own.
 */
#include "desktop/x11/x_display.h"

#include <X11/Xlib.h>

#include <mutex>

namespace quillora::x11 {
namespace {

std::mutex& trap_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Guarded by trap_mutex() while a trap is active.
Display* trapped_display = nullptr;
int trapped_error = 0;
XErrorHandler previous_handler = nullptr;

int trap_handler(Display* display, XErrorEvent* error) {
  if (display == trapped_display) {
    if (trapped_error == 0) trapped_error = error->error_code;
    return 0;
  }
  return previous_handler ? previous_handler(display, error) : 0;
}

}  // namespace

void DisplayCloser::operator()(XDisplayHandle display) const {
  if (display) XCloseDisplay(display);
}

std::expected<DisplayPtr, std::string> open_display() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return std::unexpected(std::string("cannot open the X11 display"));
  return DisplayPtr(display);
}

ErrorTrap::ErrorTrap(XDisplayHandle display) : display_(display) {
  trap_mutex().lock();
  // Errors of earlier requests still reach the previous handler.
  XSync(display_, False);
  trapped_display = display_;
  trapped_error = 0;
  previous_handler = XSetErrorHandler(trap_handler);
}

int ErrorTrap::finish() {
  // The destructor may follow an explicit finish(); the mutex is unlocked once.
  if (finished_) return 0;
  finished_ = true;
  // Errors arrive asynchronously: this must precede restoring the handler.
  XSync(display_, False);
  const int error = trapped_error;
  XSetErrorHandler(previous_handler);
  trapped_display = nullptr;
  previous_handler = nullptr;
  trap_mutex().unlock();
  return error;
}

ErrorTrap::~ErrorTrap() { finish(); }

}  // namespace quillora::x11
