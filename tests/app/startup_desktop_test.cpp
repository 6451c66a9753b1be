// The program's desktop without an input-method daemon: the real one on an
// X11 display with the accessibility bus, the simulation without a display, each saying so.
#include "app/startup_desktop.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>

#include "desktop/sim/sim_desktop.h"
#include "desktop/x11/x11_desktop.h"
#include "support/desktop_session.h"
#include "support/diag_capture.h"

namespace quillora::testing {
namespace {

// Registered while statics are initialised, before the tests run, so the session is set up by the
// time the test body starts GTK. GoogleTest owns the environment and deletes it, hence the bare
// new.
const auto* const kSession = ::testing::AddGlobalTestEnvironment(new DesktopSessionEnvironment);

bool never_posted(Task) { return false; }

// The session runs no input-method daemon.
constexpr const char* kNoInputMethod =
    "[Quillora] the input method (IBus) does not run in this session: \"ibus-daemon -drx\" starts it, and the "
    "program uses it from its next start\n";

TEST(StartupDesktop, TheRealDesktopOnX11AndTheSimulationWithoutADisplay) {
  // Has to come before gtk_init_check, which opens the display: limited to X11, GTK cannot settle
  // on another backend such as Wayland.
  gdk_set_allowed_backends("x11");
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  {
    DiagCapture diag;
    const auto desktop = open_startup_desktop(never_posted, real_clock());
    ASSERT_NE(dynamic_cast<x11::X11Desktop*>(desktop.get()), nullptr);
    EXPECT_TRUE(desktop->ax_is_process_trusted());
    EXPECT_EQ(diag.lines(), (std::vector<std::string>{kNoInputMethod,
                                                      "[Quillora] the typing integration is active on the X11 desktop\n"}));
  }
  // Copied into a string, because the pointer from getenv need not stay valid once the variable is
  // unset, and the value is put back at the end.
  const std::string display = std::getenv("DISPLAY");
  ::unsetenv("DISPLAY");
  {
    DiagCapture diag;
    const auto desktop = open_startup_desktop(never_posted, real_clock());
    // GTK stays initialised from the first half, so the simulation is chosen for the missing
    // DISPLAY and not for the state of GTK.
    EXPECT_NE(dynamic_cast<SimDesktop*>(desktop.get()), nullptr);
    EXPECT_FALSE(desktop->ax_is_process_trusted());
    EXPECT_EQ(diag.lines(),
              (std::vector<std::string>{
                  kNoInputMethod,
                  "[Quillora] the typing integration is inactive: there is no X11 desktop to work on (DISPLAY is not "
                  "set), so the program runs on a simulated one and nothing typed in other applications is fixed or "
                  "completed\n"}));
  }
  ::setenv("DISPLAY", display.c_str(), 1);
}

}  // namespace
}  // namespace quillora::testing
