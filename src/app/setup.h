// Set-up once the windows exist, and the handlers the shell calls on the
// main thread for the rest of the run: window events, the tray menu and the
// left click on the tray icon that opens or closes the quick panel.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "app/shortcut_types.h"
#include "shell/backend.h"
#include "updater/app_updates.h"

namespace quillora {

class App;

inline constexpr const char* kMainTray = "main-tray";

// When the quick panel last hid itself on losing focus, in milliseconds since
// 1970; 0 before it ever did. Written by the window-event handler and read by
// the tray's left click, both on the main thread.
struct PopoverHideTime {
  std::uint64_t ms = 0;
};

struct SetupParts {
  // Shared with the window-event handler.
  std::shared_ptr<PopoverHideTime> popover_hidden_at = std::make_shared<PopoverHideTime>();
  // Warms the word suggestions on a detached thread of its own; empty: no
  // such thread.
  std::function<void()> prewarm_suggestions{};
  // Where updates come from and the key they must be signed with; none: the
  // built-in updater settings.
  std::optional<AppUpdateOptions> updates{};
};

// In this order: puts the loaded shortcuts into force (its failure is
// dropped), starts the pre-warm and typing tap threads, the update commands
// and the background update check, turns the small windows into click-through
// overlays at their places and the keyboard's window into a non-activating
// panel, then builds the tray. Missing windows and failed window operations
// are skipped. The error (a thread or the tray that cannot be made) stops
// the program.
ShellResult app_setup(App& app, const ShortcutConfig& loaded, const SetupParts& parts);

// Closing the main window only hides it; the quick panel hides when it loses
// focus.
WindowEventReply window_event_handler(App& app, PopoverHideTime& hidden_at, Window& window, const WindowEvent& event);

// The tray menu's items: "show", "toggle-keymap", "check-update", "quit".
void tray_menu_handler(App& app, std::string_view item_id);

// A left click released on the tray icon opens the quick panel under it (on
// the icon's monitor, above the icon when the tray is at the bottom), or
// closes it: also when the panel, losing focus to that click, has just hidden
// itself.
void toggle_popover(App& app, PopoverHideTime& hidden_at, const TrayEvent& event);

}  // namespace quillora
