// The tray icon with its menu.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/window.h"

namespace quillora {

struct TrayMenuItem {
  std::string id;
  std::string text;
};

// 8-bit RGBA pixels, row by row.
struct TrayIcon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

enum class TrayEventKind { Click, DoubleClick, Enter, Move, Leave };
enum class MouseButton { Left, Right, Middle };
enum class MouseButtonState { Up, Down };

// Where the icon is, in physical or in logical pixels as the shell knows it.
struct TrayIconRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool physical = false;
};

struct TrayEvent {
  TrayEventKind kind = TrayEventKind::Click;
  MouseButton button = MouseButton::Left;
  MouseButtonState state = MouseButtonState::Up;
  TrayIconRect rect;
};

struct TraySpec {
  std::string id;
  std::string tooltip;
  std::optional<TrayIcon> icon;  // none: the tray has no image
  std::vector<TrayMenuItem> menu;
  // Off: a right click opens the menu and a left click goes to on_event.
  bool menu_on_left_click = false;
  // Called on the main thread with the id of the chosen item.
  std::function<void(const std::string& item_id)> on_menu;
  // Called on the main thread for clicks and mouse moves over the icon.
  std::function<void(const TrayEvent& event)> on_event;
};

// Tray operations run on the main thread.
class Tray {
 public:
  virtual ~Tray() = default;
  virtual const std::string& id() const = 0;
  // The short text beside the icon; none clears it.
  virtual ShellResult set_title(std::optional<std::string> title) = 0;
  // Whether the desktop has a tray that shows the icon: without one, the
  // icon's menu and what its clicks open cannot be reached.
  virtual bool shown_by_desktop() const = 0;
};

}  // namespace quillora
