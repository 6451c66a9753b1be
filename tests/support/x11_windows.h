// Finding the shell's windows on the test's X11 display.
#pragma once

#include <string>

#include <X11/Xlib.h>

namespace quillora::testing {

// The shown top-level X11 window whose name is `title`, or 0. (GTK's own
// hidden leader window may carry the program's name too.)
inline ::Window find_window(Display* display, const std::string& title) {
  ::Window root = 0;
  ::Window parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  ::Window found = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name) {
      XWindowAttributes attributes{};
      if (title == name && XGetWindowAttributes(display, children[i], &attributes) &&
          attributes.map_state == IsViewable) {
        found = children[i];
      }
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

}  // namespace quillora::testing
