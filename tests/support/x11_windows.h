// Finding the shell's windows on the test's X11 display.
#pragma once

#include <string>

#include <X11/Xlib.h>

namespace quillora::testing {

// The shown X11 window whose name is `title` under `parent`, or 0: a
// top-level window, or one a window manager has put into its frame. (GTK's
// own hidden leader window may carry the program's name too.)
inline ::Window find_window(Display* display, const std::string& title, ::Window parent = 0, int depth = 0) {
  ::Window root = 0;
  ::Window ignored = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  ::Window found = 0;
  if (!XQueryTree(display, parent ? parent : DefaultRootWindow(display), &root, &ignored, &children, &count)) {
    return 0;
  }
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    XWindowAttributes attributes{};
    if (XFetchName(display, children[i], &name) && name) {
      if (title == name && XGetWindowAttributes(display, children[i], &attributes) &&
          attributes.map_state == IsViewable) {
        found = children[i];
      }
      XFree(name);
    } else if (depth < 2) {
      // A window manager's frame, and the plate in it, have no name of their own.
      found = find_window(display, title, children[i], depth + 1);
    }
  }
  if (children) XFree(children);
  return found;
}

// What the window's close button does.
inline void ask_to_close(Display* display, ::Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

}  // namespace quillora::testing
