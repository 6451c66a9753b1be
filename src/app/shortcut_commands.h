// Putting a shortcut configuration into force, and the commands
// get_shortcuts, update_shortcuts and reset_shortcuts; get_shortcut_failures
// (the actions whose shortcut the desktop refused, also sent as the event
// "shortcut-failures" after each registration) and set_shortcut_capture
// (the shortcut editor records a combination: the global shortcuts are let go
// so its keys reach the page, and grabbed again when it ends).
#pragma once

#include <expected>
#include <string>

#include "app/shortcut_types.h"

namespace quillora {

class App;
class CommandTable;

// Validates, then re-registers every shortcut (not while a capture holds them
// off: its end registers the map in force), stores the configuration and
// its map, saves shortcuts.json and emits "shortcuts-updated". A validation
// error changes nothing; a save error comes after the new shortcuts are live
// and stored, and no event is sent. Applies never interleave, so the
// registrations, the stored configuration, the map and the file agree.
std::expected<ShortcutConfig, std::string> apply_shortcuts(App& app, ShortcutConfig config);

void register_shortcut_commands(CommandTable& table);

}  // namespace quillora
