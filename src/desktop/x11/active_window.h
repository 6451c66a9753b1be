// The application the user works in: the window manager's active window
// and its process id, or, without a live window manager, the window with
// the input focus.
#pragma once

#include <sys/types.h>

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "desktop/x11/x_display.h"

namespace quillora::x11 {

class ActiveWindow {
 public:
  // Opens a connection of its own.
  static std::expected<std::unique_ptr<ActiveWindow>, std::string> open();

  // The process id of the active window's application; none when no
  // window is active or it does not tell its process id. Any thread.
  std::optional<pid_t> frontmost_pid();

 private:
  explicit ActiveWindow(DisplayPtr display) : display_(std::move(display)) {}

  std::mutex mutex_;  // guards the connection
  DisplayPtr display_;
};

}  // namespace quillora::x11
