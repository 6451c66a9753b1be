// A Wayland compositor inside the session's X display, for tests of
// applications that run as Wayland clients. It is weston with its X11
// backend: one window on the X display whose seat follows that display's
// keyboard, so keys typed there with XTest reach the focused Wayland client
// in the X display's keyboard layout (a headless compositor has no
// keyboard). Its kiosk shell gives each new window the whole output and the
// keyboard focus. No Xwayland runs.
//
// Register it after a DesktopSessionEnvironment, whose display and runtime
// folder it uses:
//   auto* session = new DesktopSessionEnvironment;
//   ::testing::AddGlobalTestEnvironment(session);
//   ::testing::AddGlobalTestEnvironment(new WaylandCompositorEnvironment);
// and start clients with as_wayland_client(argv).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace quillora::testing {

class WaylandCompositorEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

 private:
  std::unique_ptr<ChildProcess> compositor_;
};

// The compositor's socket in the session's runtime folder, for
// WAYLAND_DISPLAY.
std::string wayland_socket_name();

// The command that runs `argv` as a Wayland client of the compositor: GTK
// on Wayland, and no X display to fall back to.
std::vector<std::string> as_wayland_client(std::vector<std::string> argv);

}  // namespace quillora::testing
