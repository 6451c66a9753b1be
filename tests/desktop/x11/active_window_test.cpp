// The frontmost application: the window manager's active window, or the
// input focus when the window manager's marks are stale.
#include "desktop/x11/active_window.h"

#include <gtest/gtest.h>

#include "desktop/x11/test_app_driver.h"
#include "support/desktop_session.h"

// Last: Xlib defines names such as None and Bool as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace quillora::x11 {
namespace {

using quillora::testing::TestAppDriver;

const auto* const kSession = ::testing::AddGlobalTestEnvironment(new quillora::testing::DesktopSessionEnvironment);

void set_window_property(Display* display, const char* name, ::Window value) {
  XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, name, False), XA_WINDOW, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&value), 1);
  XSync(display, False);
}

::Window window_property(Display* display, const char* name) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, name, False), 0, 1, False, XA_WINDOW,
                     &type, &format, &count, &after, &data);
  const ::Window value = data && count == 1 ? *reinterpret_cast<::Window*>(data) : 0;
  if (data) XFree(data);
  return value;
}

TEST(ActiveWindow, TellsTheActiveApplicationWithOrWithoutALiveWindowManager) {
  TestAppDriver app;
  ASSERT_TRUE(app.wait_ready());
  auto active = ActiveWindow::open();
  ASSERT_TRUE(active) << active.error();
  EXPECT_EQ((*active)->frontmost_pid(), app.pid());

  // As a window manager that has ended leaves the root: its check window
  // gone, its active window still named.
  Display* display = XOpenDisplay(nullptr);
  const ::Window check = window_property(display, "_NET_SUPPORTING_WM_CHECK");
  const ::Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XDestroyWindow(display, gone);
  set_window_property(display, "_NET_SUPPORTING_WM_CHECK", gone);
  EXPECT_EQ((*active)->frontmost_pid(), app.pid()) << "the input focus tells";
  set_window_property(display, "_NET_SUPPORTING_WM_CHECK", check);
  XCloseDisplay(display);
}

}  // namespace
}  // namespace quillora::x11
