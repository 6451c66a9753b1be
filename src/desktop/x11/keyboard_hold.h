// Holding the user's keys back for the few milliseconds another
// application's text is changed under them: an active keyboard grab that
// freezes the keyboard, on the window that has the focus. The X server queues
// every key meanwhile and hands the queue on, in order, to the focused window
// when the grab ends; no key is lost or replayed by us, and since the grab
// window is the focus window the application sees no focus change.
#pragma once

#include <expected>
#include <mutex>
#include <string>

#include "desktop/x11/x_display.h"

namespace quillora::x11 {

class KeyboardHold {
 public:
  static std::expected<KeyboardHold, std::string> open();

  // Freezes the keyboard, or false when another client holds a grab (an
  // open menu, a screen lock) or nothing has the focus. Pair with release().
  bool hold();
  // Ends the grab; the queued keys go on to the focused window.
  void release();

 private:
  explicit KeyboardHold(DisplayPtr display) : display_(std::move(display)) {}
  DisplayPtr display_;
};

}  // namespace quillora::x11
