// The HUD pill ("hud-state" to every window) and the tray title that
// mirrors it with a short mark, and the error reports of the shortcut flows.
// The native side keeps no HUD state: the last call wins.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "shell/window.h"

namespace quillora {

class App;

enum class HudStatus { Idle, Loading, Fixing, Done, Error };

std::string_view hud_status_name(HudStatus status);

// Emits "hud-state" {"status", "message"}, then has the main thread set the
// tray's title (none clears it). Failures are dropped.
void set_hud_state(App& app, HudStatus status, std::string_view message, std::optional<std::string> tray_title);

// After the delay, the HUD goes back to idle unless a fix is running then.
void spawn_hud_idle(App& app, std::chrono::milliseconds delay);

// "fix-error" with the message, for the main window's error banner.
ShellResult emit_fix_error(App& app, std::string_view message);

// "fix-error", the HUD's error with this tray title, and idle 2.3 s later.
void report_shortcut_error(App& app, std::string_view message, std::string tray_title);

}  // namespace quillora
