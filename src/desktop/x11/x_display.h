// Our own connections to the X server, and trapping the errors of a few
// requests on them (the default Xlib handler would end the process).
#pragma once

#include <expected>
#include <memory>
#include <string>

// Xlib's names (None, Bool, Status...) are macros: keep them out of headers.
struct _XDisplay;

namespace quillora::x11 {

using XDisplayHandle = struct ::_XDisplay*;

struct DisplayCloser {
  void operator()(XDisplayHandle display) const;
};
using DisplayPtr = std::unique_ptr<struct ::_XDisplay, DisplayCloser>;

// Opens a connection to the display named by DISPLAY.
std::expected<DisplayPtr, std::string> open_display();

// Collects the X errors of one display from construction to finish();
// errors of other displays go on to the handler that was there before.
// One trap at a time in the process: others wait for it.
class ErrorTrap {
 public:
  explicit ErrorTrap(XDisplayHandle display);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Waits for the server to answer what was sent and answers the first
  // error code, 0 when there was none. Ends the trap.
  int finish();

 private:
  XDisplayHandle display_;
  bool finished_ = false;
};

}  // namespace quillora::x11
