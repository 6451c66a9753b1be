#include "app/shell_commands.h"

#include "app/app.h"
#include "app/app_context.h"
#include "app/setup.h"

namespace quillora {
namespace {

CommandResult quit_app(App& app, const CommandArgs&) {
  app.quit(0);
  return nullptr;
}

CommandResult show_main_window(App& app, const CommandArgs&) {
  if (Window* popover = app.backend().window(kPopoverWindow)) (void)popover->hide();
  if (Window* main = app.backend().window(kMainWindow)) {
    (void)main->show();
    (void)main->set_focus();
  }
  return nullptr;
}

CommandResult check_accessibility(App& app, const CommandArgs&) { return app.desktop().ax_is_process_trusted(); }

// The main window's text while the check fails, where the way to turn the
// typing help on is not the Accessibility settings; null where it is.
CommandResult typing_help_off_note(App& app, const CommandArgs&) {
  std::string note = app.desktop().typing_help_off_note();
  if (note.empty()) return nullptr;
  return note;
}

CommandResult open_accessibility_settings(App& app, const CommandArgs&) {
  // Lets the system prompt for the permission when it is not granted yet;
  // the pane opens either way.
  (void)app.desktop().ax_is_process_trusted_with_prompt();
  if (auto opened = app.desktop().open_accessibility_settings_pane(); !opened) {
    return std::unexpected("เปิด Accessibility ของเดสก์ท็อปไม่ได้: " + opened.error());
  }
  return nullptr;
}

// Whether the desktop shows the tray icon. Without a tray (GNOME) the main
// window says how to reach what the tray holds. Asked before the tray is
// built, there is nothing to say yet.
CommandResult tray_shown(App& app, const CommandArgs&) {
  const Tray* tray = app.backend().tray(kMainTray);
  return tray == nullptr || tray->shown_by_desktop();
}

}  // namespace

void register_shell_commands(CommandTable& table) {
  table.set("quit_app", quit_app);
  table.set("show_main_window", show_main_window);
  table.set("check_accessibility", check_accessibility);
  table.set("typing_help_off_note", typing_help_off_note);
  table.set("open_accessibility_settings", open_accessibility_settings);
  table.set("tray_shown", tray_shown);
}

}  // namespace quillora
