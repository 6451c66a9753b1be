#include "app/setup.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include "app/app.h"
#include "app/app_context.h"
#include "app/shortcut_commands.h"
#include "app/shortcut_tap.h"
#include "app/suggest_placement.h"
#include "app/tray_icon.h"
#include "typing/typing_integration.h"
#include "updater/app_updates.h"

namespace quillora {
namespace {

// Window sizes as configured, in logical pixels.
constexpr double kHudWidth = 360;
constexpr double kKeymapWidth = 760;
constexpr double kKeymapHeight = 252;
constexpr double kPopoverWidth = 312;
constexpr double kPopoverHeight = 194;

constexpr double kHudTop = 64;
constexpr double kKeymapBottomGap = 44;
constexpr double kKeymapMinTop = 40;
// The word tables are wanted by the first keystroke, not by the first paint:
// the pre-warm gives way to the start of the windows and their pages.
constexpr int kPrewarmNiceness = 10;

// Off-screen until they have something to show.
constexpr LogicalPosition kGlowParked{-200, -200};

constexpr double kPopoverEdgeGap = 8;
constexpr double kPopoverIconGap = 4;
// The quick panel's right limit when no monitor is known.
constexpr double kPopoverRightLimitWithoutMonitor = 1120;
// A click on the icon takes the focus from an open panel, which hides itself
// before the click arrives; a click this soon after such a hide was meant to
// close the panel, not to open it again.
constexpr std::uint64_t kPopoverReopenGuardMs = 250;

std::optional<Monitor> primary_monitor(Backend& backend) {
  auto primary = backend.primary_monitor();
  return primary ? *primary : std::nullopt;
}

void show_and_focus(Backend& backend, const char* label) {
  if (Window* window = backend.window(label)) {
    (void)window->show();
    (void)window->set_focus();
  }
}

// Top centre of the primary monitor.
void set_up_hud(Backend& backend, Window& hud) {
  (void)hud.set_ignore_cursor_events(true);
  if (const auto monitor = primary_monitor(backend)) {
    const LogicalRect area = monitor->logical();
    (void)hud.set_position({area.x + std::max((area.width - kHudWidth) / 2, 0.0), area.y + kHudTop});
  }
}

void set_up_glow(Window& glow) {
  (void)glow.set_ignore_cursor_events(true);
  (void)glow.set_visible_on_all_workspaces(true);
  (void)glow.set_position(kGlowParked);
}

void set_up_suggest(Window& suggest) {
  (void)suggest.set_ignore_cursor_events(true);
  (void)suggest.set_focusable(false);
  (void)suggest.set_visible_on_all_workspaces(true);
  (void)suggest.set_position(kSuggestParked);
}

// Bottom centre of the primary monitor; click-through while the keyboard is
// hidden, which it is at start.
void place_keymap(Backend& backend, Window& keymap) {
  (void)keymap.set_ignore_cursor_events(true);
  if (const auto monitor = primary_monitor(backend)) {
    const LogicalRect area = monitor->logical();
    (void)keymap.set_position({area.x + std::max((area.width - kKeymapWidth) / 2, 0.0),
                               area.y + std::max(area.height - kKeymapHeight - kKeymapBottomGap, kKeymapMinTop)});
  }
}

ShellResult build_tray(App& app, std::shared_ptr<PopoverHideTime> hidden_at) {
  std::optional<TrayIcon> icon = decode_png_icon(embedded_tray_icon_png());
  if (!icon) icon = app.backend().default_window_icon();
  auto tray = app.backend().create_tray(TraySpec{
      .id = kMainTray,
      .tooltip = "Quillora",
      .icon = std::move(icon),
      .menu =
          {
              {"show", "เปิด Quillora"},
              {"toggle-keymap", "แสดง/ซ่อน แป้นไทย (Super+Shift+K)"},
              {"check-update", "ตรวจหาอัปเดต…"},
              {"quit", "ออก (Quit)"},
          },
      .menu_on_left_click = false,
      .on_menu = [&app](const std::string& item_id) { tray_menu_handler(app, item_id); },
      .on_event = [&app, hidden_at = std::move(hidden_at)](const TrayEvent& event) {
        toggle_popover(app, *hidden_at, event);
      },
  });
  if (!tray) return std::unexpected(std::move(tray.error()));
  return {};
}

bool holds(const Monitor& monitor, const TrayIconRect& icon) {
  const double x = icon.x + icon.width / 2;
  const double y = icon.y + icon.height / 2;
  const LogicalRect area = icon.physical ? LogicalRect{static_cast<double>(monitor.x), static_cast<double>(monitor.y),
                                                       static_cast<double>(monitor.width),
                                                       static_cast<double>(monitor.height)}
                                         : monitor.logical();
  return x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height;
}

// The monitor that holds the icon; else the panel's, else the primary one.
std::optional<Monitor> popover_monitor(Backend& backend, Window& panel, const TrayIconRect& icon) {
  if (auto monitors = backend.available_monitors()) {
    const auto found = std::ranges::find_if(*monitors, [&](const Monitor& monitor) { return holds(monitor, icon); });
    if (found != monitors->end()) return *found;
  }
  if (auto current = panel.current_monitor(); current && *current) return *current;
  return primary_monitor(backend);
}

// Centred under the icon, 4 below it, kept 8 inside the monitor's side
// edges; above the icon when it would reach past the monitor's bottom (a
// tray at the bottom of the screen).
LogicalPosition popover_position(Backend& backend, Window& panel, const TrayIconRect& icon) {
  const std::optional<Monitor> monitor = popover_monitor(backend, panel, icon);
  double scale = 1;
  double left = kPopoverEdgeGap;
  double right = kPopoverRightLimitWithoutMonitor;
  if (monitor) {
    scale = monitor->scale_factor;
    const LogicalRect area = monitor->logical();
    left = area.x + kPopoverEdgeGap;
    right = area.x + std::max(area.width - kPopoverWidth - kPopoverEdgeGap, kPopoverEdgeGap);
  }
  const double to_logical = icon.physical ? scale : 1;
  const double icon_x = icon.x / to_logical;
  const double icon_y = icon.y / to_logical;
  const double icon_width = icon.width / to_logical;
  const double icon_height = icon.height / to_logical;
  double y = icon_y + icon_height + kPopoverIconGap;
  if (monitor) {
    const LogicalRect area = monitor->logical();
    if (y + kPopoverHeight > area.y + area.height) y = std::max(icon_y - kPopoverIconGap - kPopoverHeight, area.y);
  }
  return {std::clamp(icon_x + icon_width / 2 - kPopoverWidth / 2, left, right), y};
}

}  // namespace

ShellResult app_setup(App& app, const ShortcutConfig& loaded, const SetupParts& parts) {
  // A failure here is the user's to fix in the shortcut editor.
  (void)apply_shortcuts(app, loaded);

  Runtime& runtime = app.runtime();
  if (parts.prewarm_suggestions) {
    if (auto started = runtime.start_detached_thread([prewarm = parts.prewarm_suggestions] {
          // On Linux a thread's niceness is its own.
          (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kPrewarmNiceness);
          prewarm();
        });
        !started) {
      return std::unexpected("cannot start the suggestion pre-warm thread: " + started.error());
    }
  }
  if (auto started = runtime.start_detached_thread([&app] { app.typing().auto_space_tap_thread(app); }); !started) {
    return std::unexpected("cannot start the typing tap thread: " + started.error());
  }
  if (auto started = start_shortcut_tap(app); !started) {
    return std::unexpected("cannot start the shortcut tap thread: " + started.error());
  }
  start_app_updates(app, parts.updates ? *parts.updates : app_update_options());

  Backend& backend = app.backend();
  if (Window* hud = backend.window(kHudWindow)) set_up_hud(backend, *hud);
  if (Window* keymap = backend.window(kKeymapWindow)) {
    (void)keymap->make_non_activating_panel(kKeymapWidth, kKeymapHeight);
  }
  if (Window* glow = backend.window(kGlowWindow)) set_up_glow(*glow);
  if (Window* suggest = backend.window(kSuggestWindow)) set_up_suggest(*suggest);
  if (Window* keymap = backend.window(kKeymapWindow)) place_keymap(backend, *keymap);
  return build_tray(app, parts.popover_hidden_at);
}

WindowEventReply window_event_handler(App& app, PopoverHideTime& hidden_at, Window& window, const WindowEvent& event) {
  if (event.kind == WindowEventKind::CloseRequested && window.label() == kMainWindow) {
    // The program keeps running in the tray.
    (void)window.hide();
    return WindowEventReply::PreventClose;
  }
  if (event.kind == WindowEventKind::Unfocused && window.label() == kPopoverWindow) {
    hidden_at.ms = app.clock().wall_ms_since_1970();
    (void)window.hide();
  }
  return WindowEventReply::Proceed;
}

void tray_menu_handler(App& app, std::string_view item_id) {
  if (item_id == "show") {
    show_and_focus(app.backend(), kMainWindow);
  } else if (item_id == "toggle-keymap") {
    (void)app.typing().toggle_keymap_visibility(app);
  } else if (item_id == "check-update") {
    // The main window's update banner runs the check.
    show_and_focus(app.backend(), kMainWindow);
    (void)app.backend().emit("update-check-requested", Json(nullptr));
  } else if (item_id == "quit") {
    app.quit(0);
  }
}

void toggle_popover(App& app, PopoverHideTime& hidden_at, const TrayEvent& event) {
  if (event.kind != TrayEventKind::Click || event.button != MouseButton::Left || event.state != MouseButtonState::Up) {
    return;
  }
  Window* panel = app.backend().window(kPopoverWindow);
  if (panel == nullptr) return;
  const std::uint64_t now = app.clock().wall_ms_since_1970();
  const std::uint64_t since_hidden = now > hidden_at.ms ? now - hidden_at.ms : 0;
  if (panel->is_visible().value_or(false) || since_hidden < kPopoverReopenGuardMs) {
    (void)panel->hide();
    return;
  }
  (void)panel->set_position(popover_position(app.backend(), *panel, event.rect));
  (void)panel->show();
  (void)panel->set_focus();
}

}  // namespace quillora
