/*
 * Puts shortcut configurations into force and answers the web page's commands about them. Updates
 * and resets both end in apply_shortcuts, which parses the texts into a map, registers it with the
 * backend, stores configuration and map in the application state, hands the map to the shortcut
 * tap and saves the file. A capture takes the same lock and runs the same registration over the
 * stored map, so ending it grabs whatever was applied last, even if that happened during the
 * capture.
 */
#include "app/shortcut_commands.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "app/app.h"
#include "app/commands.h"
#include "app/shortcuts.h"
#include "base/diag.h"

namespace quillora {
namespace {

// Held for a whole apply. The state's own locks guard one member each, so
// without this two applies could leave one's registrations with the other's
// map or file.
std::mutex& apply_mutex() {
  static std::mutex mutex;
  return mutex;
}

Json refused_shortcuts_json(const std::vector<ShortcutAction>& refused) {
  Json keys = Json::array();
  for (const ShortcutAction action : refused) keys.push_back(std::string(shortcut_action_key(action)));
  return keys;
}

// Grabs the map's shortcuts, unless a capture holds them off, and tells the
// page which ones the desktop refused. The caller holds the apply lock.
void register_shortcut_map(App& app, const ShortcutMap& map) {
  Backend& backend = app.backend();
  // Letting go comes before the pause check: that is how the start of a capture releases the keys.
  // The early return then leaves the stored refusals as they were and sends no event.
  backend.unregister_all_shortcuts();
  if (app.state().shortcuts_paused()) return;
  std::vector<ShortcutAction> refused;
  for (const auto& [shortcut, action] : map) {
    // A refusal does not end the loop, so one shortcut the desktop keeps for itself does not cost
    // the user the others.
    if (auto registered = backend.register_shortcut(shortcut); !registered) {
      log_line("Failed to register " + std::string(shortcut_action_name(action)) + ": " + registered.error());
      refused.push_back(action);
    }
  }
  // The map is unordered; sorting by enum value gives the page a stable list, Fix before Undo
  // whichever was tried first.
  std::ranges::sort(refused);
  app.state().set_refused_shortcuts(refused);
  (void)backend.emit("shortcut-failures", refused_shortcuts_json(refused));
}

CommandResult answer_applied(std::expected<ShortcutConfig, std::string> applied) {
  if (!applied) return std::unexpected(std::move(applied.error()));
  return shortcut_config_to_json(*applied);
}

CommandResult get_shortcuts(App& app, const CommandArgs&) { return shortcut_config_to_json(app.state().shortcuts()); }

CommandResult update_shortcuts(App& app, const CommandArgs& args) {
  auto config = args.value("config", shortcut_config_from_json);
  if (!config) return std::unexpected(std::move(config.error()));
  return answer_applied(apply_shortcuts(app, std::move(*config)));
}

CommandResult reset_shortcuts(App& app, const CommandArgs&) {
  return answer_applied(apply_shortcuts(app, default_shortcuts()));
}

CommandResult get_shortcut_failures(App& app, const CommandArgs&) {
  return refused_shortcuts_json(app.state().refused_shortcuts());
}

CommandResult set_shortcut_capture(App& app, const CommandArgs& args) {
  const auto capturing = args.flag("capturing");
  if (!capturing) return std::unexpected(capturing.error());
  std::lock_guard serial(apply_mutex());
  // A repeated request for the same state returns here, without registering everything anew.
  if (app.state().shortcuts_paused() == *capturing) return Json(nullptr);
  // The flag must change before the call below, which reads it to decide whether to stop after
  // letting go or to grab the map again.
  app.state().set_shortcuts_paused(*capturing);
  register_shortcut_map(app, app.state().shortcut_actions());
  return Json(nullptr);
}

}  // namespace

std::expected<ShortcutConfig, std::string> apply_shortcuts(App& app, ShortcutConfig config) {
  auto map = parse_shortcut_config(config);
  if (!map) return std::unexpected(std::move(map.error().message));

  std::lock_guard serial(apply_mutex());
  register_shortcut_map(app, *map);
  app.state().set_shortcuts(config);
  // The tap reads the map before the next line moves it into the state.
  app.shortcut_tap().set_shortcuts(*map);
  app.state().set_shortcut_actions(std::move(*map));

  if (auto saved = save_shortcut_file(config); !saved) return std::unexpected(std::move(saved.error()));
  (void)app.backend().emit("shortcuts-updated", shortcut_config_to_json(config));
  return config;
}

void register_shortcut_commands(CommandTable& table) {
  table.set("get_shortcuts", get_shortcuts);
  table.set("update_shortcuts", update_shortcuts);
  table.set("reset_shortcuts", reset_shortcuts);
  table.set("get_shortcut_failures", get_shortcut_failures);
  table.set("set_shortcut_capture", set_shortcut_capture);
}

}  // namespace quillora
