// A window of the desktop shell, found by its label, and the monitors it can
// be on. Window operations run on the main thread; other threads post them
// with Backend::post_to_main.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace quillora {

// Success or the shell's error text. Callers mostly drop window errors.
using ShellResult = std::expected<void, std::string>;

// Logical pixels from the top left of the primary monitor, y growing down.
struct LogicalPosition {
  double x = 0;
  double y = 0;
  bool operator==(const LogicalPosition&) const = default;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};

struct LogicalRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const LogicalRect&) const = default;
};

// A monitor as the shell reports it: position and size in physical pixels.
struct Monitor {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale_factor = 1.0;

  // Position and size each divided by this monitor's own scale factor.
  LogicalRect logical() const {
    return {x / scale_factor, y / scale_factor, width / scale_factor, height / scale_factor};
  }
  bool operator==(const Monitor&) const = default;
};

class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;

  // A transparent window on a desktop without a compositor is not shown at
  // creation, whatever its configuration says (it would paint as a black
  // box): whoever has something to show in it shows it, and hides it after.
  virtual ShellResult show() = 0;
  virtual ShellResult hide() = 0;
  // Gives the window the keyboard focus.
  virtual ShellResult set_focus() = 0;
  virtual std::expected<bool, std::string> is_visible() = 0;

  virtual ShellResult set_position(LogicalPosition position) = 0;
  virtual ShellResult set_size(LogicalSize size) = 0;
  // Click-through: mouse events pass to whatever lies below.
  virtual ShellResult set_ignore_cursor_events(bool ignore) = 0;
  virtual ShellResult set_focusable(bool focusable) = 0;
  virtual ShellResult set_visible_on_all_workspaces(bool visible) = 0;
  // Makes the window a floating panel that never takes the focus from the
  // application the user types in, shown on every workspace and over
  // full-screen windows, keeping the given width : height proportion.
  virtual ShellResult make_non_activating_panel(double aspect_width, double aspect_height) = 0;

  // The monitor the window is on; none when the shell cannot tell.
  virtual std::expected<std::optional<Monitor>, std::string> current_monitor() = 0;
};

}  // namespace quillora
