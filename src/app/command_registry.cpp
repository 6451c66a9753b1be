// The one list of modules that wire commands in.
#include "app/ai_commands.h"
#include "app/commands.h"
#include "app/consent_commands.h"
#include "app/history.h"
#include "app/keymap_commands.h"
#include "app/model_server_commands.h"
#include "app/personal_typo_commands.h"
#include "app/settings_commands.h"
#include "app/shell_commands.h"
#include "app/shortcut_commands.h"
#include "app/suggest_placement.h"

namespace quillora {

// Runs while App is being constructed, so a module that registers a name outside kCommandNames
// stops the program at startup. If two modules set the same name, the later call here replaces the
// earlier handler.
CommandTable app_commands() {
  CommandTable table;
  register_settings_commands(table);
  register_history_commands(table);
  register_shell_commands(table);
  register_shortcut_commands(table);
  register_model_server_commands(table);
  register_ai_commands(table);
  register_personal_typo_commands(table);
  register_keymap_commands(table);
  register_consent_commands(table);
  register_suggest_commands(table);
  return table;
}

}  // namespace quillora
