// What the focused element is, asked of the accessibility bus: some fields
// hide their text without saying so to the input method (GTK 3 entries with
// hidden text, zenity's password dialog, through GNOME Shell on Wayland),
// and a desktop that relays its applications' text may offer some that it
// never gets (a terminal's), while the bus still gives their role.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "runtime/clock.h"

namespace quillora::ibus {

enum class ElementKind {
  PasswordField,
  // Whatever is typed there goes to the program running in it, which may
  // be reading a password.
  Terminal,
  TextField,
};

class PasswordCheck {
 public:
  virtual ~PasswordCheck() = default;
  // Asks about the element focused now. `answer` gets, on another thread,
  // at most once, its kind, none when the bus cannot tell; an ask that a
  // newer one overtook may get no answer at all.
  virtual void ask(std::function<void(std::optional<ElementKind>)> answer) = 0;
};

// On the session's accessibility bus, each call bounded by `timeout`, on a
// thread of its own. `pid` names the process whose window has the focus, 0
// where no one can tell (Wayland); it is read on that thread.
std::unique_ptr<PasswordCheck> accessibility_password_check(std::function<int()> pid, Duration timeout);

}  // namespace quillora::ibus
