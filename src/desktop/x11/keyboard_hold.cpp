#include "desktop/x11/keyboard_hold.h"

#include <X11/Xlib.h>

namespace quillora::x11 {

std::expected<KeyboardHold, std::string> KeyboardHold::open() {
  auto display = open_display();
  if (!display) return std::unexpected(display.error());
  return KeyboardHold(std::move(*display));
}

bool KeyboardHold::hold() {
  Display* display = display_.get();
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  // A grab elsewhere than the focus window would tell the application its
  // focus went away and came back.
  if (focus == None || focus == PointerRoot) return false;
  ErrorTrap trap(display);
  const int status = XGrabKeyboard(display, focus, False, GrabModeAsync, GrabModeSync, CurrentTime);
  // The focus window may be gone already.
  return trap.finish() == 0 && status == GrabSuccess;
}

void KeyboardHold::release() {
  XUngrabKeyboard(display_.get(), CurrentTime);
  XFlush(display_.get());
}

}  // namespace quillora::x11
