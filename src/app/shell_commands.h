// The commands that belong to no other module: quit_app, show_main_window,
// check_accessibility and open_accessibility_settings.
#pragma once

namespace quillora {

class CommandTable;

void register_shell_commands(CommandTable& table);

}  // namespace quillora
