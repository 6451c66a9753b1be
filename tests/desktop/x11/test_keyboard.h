// Synthetic hardware keys for the tests, on a connection of their own, as
// a user's keyboard and mouse would give them.
#pragma once

#include <functional>
#include <initializer_list>

// Last: Xlib defines names such as None and Bool as macros.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace quillora::testing {

class Keyboard {
 public:
  Keyboard() : display_(XOpenDisplay(nullptr)) {}
  ~Keyboard() { XCloseDisplay(display_); }

  unsigned code(KeySym keysym) { return XKeysymToKeycode(display_, keysym); }
  void hold(KeySym keysym, bool down) {
    XTestFakeKeyEvent(display_, code(keysym), down, CurrentTime);
    XSync(display_, False);
  }
  void press(KeySym keysym, std::initializer_list<KeySym> modifiers = {}) {
    for (const KeySym modifier : modifiers) XTestFakeKeyEvent(display_, code(modifier), True, CurrentTime);
    XTestFakeKeyEvent(display_, code(keysym), True, CurrentTime);
    XTestFakeKeyEvent(display_, code(keysym), False, CurrentTime);
    for (const KeySym modifier : modifiers) XTestFakeKeyEvent(display_, code(modifier), False, CurrentTime);
    XSync(display_, False);
  }
  // Taps Shift until `seen()`, which waits a little for it, says a
  // listener saw it: a listener starts watching only once its thread runs.
  void tap_shift_until(const std::function<bool()>& seen) {
    do {
      hold(XK_Shift_L, true);
      hold(XK_Shift_L, false);
    } while (!seen());
  }
  void move_pointer(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XSync(display_, False);
  }
  void click(unsigned button) {
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
    XSync(display_, False);
  }
  void lock_group(unsigned group) {
    XkbLockGroup(display_, XkbUseCoreKbd, group);
    XSync(display_, False);
  }
  Display* display() { return display_; }

 private:
  Display* display_;
};

}  // namespace quillora::testing
