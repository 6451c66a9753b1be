/*
 * Starts the compositor as a child process and waits for its socket to appear; clients find it by
 * the same computed name. The runtime folder and X display must be in the environment before
 * set-up runs.
 */
#include "support/wayland_compositor.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "support/eventually.h"

namespace quillora::testing {

// The process id keeps test programs running side by side apart, and gives the same name on each
// call within one process.
std::string wayland_socket_name() { return "quillora-wayland-" + std::to_string(::getpid()); }

void WaylandCompositorEnvironment::SetUp() {
  const char* runtime_folder = std::getenv("XDG_RUNTIME_DIR");
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "no X display to run the compositor in";
  // Checked before use, as a path cannot be built from a null pointer.
  ASSERT_NE(runtime_folder, nullptr) << "no runtime folder for the compositor's socket";
  const std::filesystem::path socket = std::filesystem::path(runtime_folder) / wayland_socket_name();
  // No configuration file: nothing of the machine's (such as an Xwayland
  // module) joins in. No idle time: the output never blanks.
  compositor_ = std::make_unique<ChildProcess>(std::vector<std::string>{
      "weston", "--backend=x11-backend.so", "--use-pixman", "--shell=kiosk-shell.so", "--no-config",
      "--idle-time=0", "--width=1024", "--height=768", "--socket=" + wayland_socket_name(),
      "--log=" + (std::filesystem::path(runtime_folder) / "weston.log").string()});
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(socket); }))
      << "weston did not start (is the weston package installed?)";
}

void WaylandCompositorEnvironment::TearDown() { compositor_.reset(); }

std::vector<std::string> as_wayland_client(std::vector<std::string> argv) {
  // `env` changes the variables for the client alone: {"app", "-v"} becomes env -u DISPLAY
  // GDK_BACKEND=wayland WAYLAND_DISPLAY=... app -v, and this process keeps its own DISPLAY.
  std::vector<std::string> command = {"env", "-u", "DISPLAY", "GDK_BACKEND=wayland",
                                      "WAYLAND_DISPLAY=" + wayland_socket_name()};
  command.insert(command.end(), std::make_move_iterator(argv.begin()), std::make_move_iterator(argv.end()));
  return command;
}

}  // namespace quillora::testing
