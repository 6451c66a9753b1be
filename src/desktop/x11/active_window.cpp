#include "desktop/x11/active_window.h"

// Last: Xlib defines names such as None and Bool as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace quillora::x11 {
namespace {

// A window or cardinal property of `window`; none when it is missing or the
// window is gone (a stale id left on the root is no reason to end). The
// caller traps errors: the request waits for its answer, which tells.
std::optional<unsigned long> read_property(Display* display, ::Window window, const char* name, Atom type) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False, type, &actual,
                                        &format, &count, &after, &data);
  std::optional<unsigned long> value;
  if (status == Success && data && actual == type && format == 32 && count == 1) {
    value = *reinterpret_cast<unsigned long*>(data);
  }
  if (data) XFree(data);
  return value;
}

// The window manager's active window, when a window manager is alive: the
// root's properties stay behind when it exits, its check window does not.
std::optional<::Window> managed_active_window(Display* display) {
  const ::Window root = DefaultRootWindow(display);
  const auto check = read_property(display, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  if (!check || *check == 0) return std::nullopt;
  const auto alive = read_property(display, *check, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  if (!alive || *alive != *check) return std::nullopt;
  const auto active = read_property(display, root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
  if (!active || *active == 0) return std::nullopt;
  return *active;
}

// The process id of `window` or of the nearest of its ancestors that tells
// one (the focus is often on a child of the application's top-level).
std::optional<pid_t> window_pid(Display* display, ::Window window) {
  while (window != 0) {
    if (const auto pid = read_property(display, window, "_NET_WM_PID", XA_CARDINAL); pid && *pid > 0) {
      return static_cast<pid_t>(*pid);
    }
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    const Status status = XQueryTree(display, window, &root, &parent, &children, &count);
    if (children) XFree(children);
    if (!status || parent == root) return std::nullopt;
    window = parent;
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::unique_ptr<ActiveWindow>, std::string> ActiveWindow::open() {
  auto display = open_display();
  if (!display) return std::unexpected(display.error());
  return std::unique_ptr<ActiveWindow>(new ActiveWindow(std::move(*display)));
}

std::optional<pid_t> ActiveWindow::frontmost_pid() {
  std::lock_guard lock(mutex_);
  Display* display = display_.get();
  // One trap for the whole look-up: it is asked at every key.
  ErrorTrap trap(display);
  if (const auto active = managed_active_window(display)) return window_pid(display, *active);
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  if (focus == None || focus == PointerRoot) return std::nullopt;
  return window_pid(display, focus);
}

}  // namespace quillora::x11
