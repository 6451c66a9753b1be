#include "support/desktop_session.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>

#include "support/eventually.h"

// Last: Xlib defines names such as None and Bool as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace quillora::testing {
namespace {

constexpr auto kPatience = std::chrono::seconds(60);

bool window_manager_running() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                        &format, &count, &after, &data) == Success &&
                     count == 1;
  if (data) XFree(data);
  XCloseDisplay(display);
  return found;
}

void run_to_end(std::vector<std::string> argv) {
  ChildProcess child(argv);
  EXPECT_EQ(child.wait(), 0) << argv.front() << " failed";
}

}  // namespace

void set_toolkit_accessibility(bool enabled) {
  run_to_end({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
              "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
              std::string("variant:boolean:") + (enabled ? "true" : "false")});
}

void set_session_layouts(bool toggle_key) {
  if (toggle_key) return run_to_end({"setxkbmap", "-layout", "us,th", "-option", "", "-option", "grp:caps_toggle"});
  run_to_end({"setxkbmap", "-layout", "us,th"});
}

void DesktopSessionEnvironment::SetUp() {
  display_.SetUp();
  // Applications started by the tests join the accessibility bus.
  ::unsetenv("NO_AT_BRIDGE");

  // A runtime folder of our own: two sessions sharing one break each other.
  std::string pattern = (std::filesystem::temp_directory_path() / "quillora-run-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  runtime_folder_ = pattern;
  ::chmod(pattern.c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", pattern.c_str(), 1);
  // The settings database too (toolkit accessibility is a setting there):
  // sessions that share the user's would turn accessibility off in each
  // other whenever one of them does.
  const auto settings = runtime_folder_ / "config";
  std::filesystem::create_directories(settings);
  ::setenv("XDG_CONFIG_HOME", settings.c_str(), 1);

  bus_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}, true);
  const auto address = bus_->read_line(kPatience);
  ASSERT_TRUE(address && !address->empty()) << "the session bus did not start";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);

  window_manager_ = std::make_unique<ChildProcess>(std::vector<std::string>{"openbox", "--sm-disable"});
  ASSERT_TRUE(eventually(window_manager_running)) << "the window manager did not start";
  set_session_layouts();
  set_toolkit_accessibility(true);
}

void DesktopSessionEnvironment::abandon() {
  std::error_code ignored;
  std::filesystem::remove_all(runtime_folder_, ignored);
}

void DesktopSessionEnvironment::TearDown() {
  window_manager_.reset();
  // The accessibility bus and its registry end with the session bus.
  bus_.reset();
  display_.TearDown();
  std::error_code ignored;
  std::filesystem::remove_all(runtime_folder_, ignored);
}

}  // namespace quillora::testing
