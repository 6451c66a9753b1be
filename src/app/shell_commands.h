// The commands that belong to no other module: quit_app, show_main_window,
// check_accessibility, typing_help_off_note, open_accessibility_settings and
// tray_shown.
#pragma once

namespace quillora {

class CommandTable;

void register_shell_commands(CommandTable& table);

}  // namespace quillora
