// get_settings and update_settings. The native side keeps the settings in
// memory only; the web UI stores them and pushes them at start and after
// every change.
#pragma once

namespace quillora {

class CommandTable;

void register_settings_commands(CommandTable& table);

}  // namespace quillora
