#include "app/settings_commands.h"

#include <limits>

#include "app/app.h"
#include "typing/typing_integration.h"

namespace quillora {
namespace {

CommandResult get_settings(App& app, const CommandArgs&) { return app_settings_to_json(app.state().settings()); }

CommandResult update_settings(App& app, const CommandArgs& args) {
  auto read = args.value("settings", app_settings_from_value);
  if (!read) return std::unexpected(read.error());
  const AppSettings settings = apply_ai_mode_model(std::move(*read));

  // The flags go first and without the settings lock; a reader may see the
  // new flags with the old record for a moment.
  app.flags().auto_fix_on_space.store(settings.auto_fix_on_space);
  app.flags().ghost_text_enabled.store(settings.ghost_text_enabled);
  if (!settings.ghost_text_enabled) {
    TypingIntegration& typing = app.typing();
    typing.clear_suggestion_state();
    if (typing.suggestion_visible()) typing.hide_suggestion(app, std::numeric_limits<std::uint64_t>::max());
  }
  app.flags().preserve_chat_slang.store(settings.preserve_chat_slang);

  app.state().set_settings(settings);
  Json stored = app_settings_to_json(settings);
  (void)app.backend().emit("settings-updated", stored);
  return stored;
}

}  // namespace

void register_settings_commands(CommandTable& table) {
  table.set("get_settings", get_settings);
  table.set("update_settings", update_settings);
}

}  // namespace quillora
