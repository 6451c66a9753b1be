// The six global-shortcut actions: their accelerator texts, the parse of those
// texts into shortcuts, their JSON forms and the file shortcuts.json.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/shortcut_types.h"
#include "base/json.h"
#include "shell/shortcut.h"

namespace quillora {

// Key order: the order of the JSON keys, of the array form and of validation.
inline constexpr std::array<ShortcutAction, 6> kShortcutActions = {
    ShortcutAction::Fix,           ShortcutAction::FixMax, ShortcutAction::Layout,
    ShortcutAction::HighlightPrev, ShortcutAction::Undo,   ShortcutAction::Keymap,
};

// "Fix", "FixMax", ... as written in diagnostics.
std::string_view shortcut_action_name(ShortcutAction action);
// "fix", "fix_max", ...
std::string_view shortcut_action_key(ShortcutAction action);
// The Thai title that prefixes the action's validation errors.
std::string_view shortcut_action_title(ShortcutAction action);

const std::string& accelerator_of(const ShortcutConfig& config, ShortcutAction action);
std::string& accelerator_of(ShortcutConfig& config, ShortcutAction action);

ShortcutConfig default_shortcuts();

// One accelerator text; the error is the user-visible message, unprefixed.
std::expected<Shortcut, std::string> parse_accelerator(std::string_view text);

struct ShortcutConfigError {
  ShortcutAction action;    // the action whose accelerator failed
  std::string accelerator;  // its text as configured
  std::string message;      // what the user sees (title-prefixed unless a duplicate)
};

// Validates the six accelerators in key order and stops at the first failure.
std::expected<ShortcutMap, ShortcutConfigError> parse_shortcut_config(const ShortcutConfig& config);

// The object form with the six keys in key order.
Json shortcut_config_to_json(const ShortcutConfig& config);

// Reads the object form (missing keys take their defaults, unknown keys are
// skipped) or the array form (at most six strings, in key order). The error
// is the JSON reader's reason.
std::expected<ShortcutConfig, std::string> shortcut_config_from_json(const ParsedJson& value);

// The whole content of shortcuts.json: two-space indentation, no final line break.
std::string shortcut_file_text(const ShortcutConfig& config);

// A saved file's text as a configuration: none when it is not one JSON value
// of an accepted form, or names a known key twice.
std::optional<ShortcutConfig> shortcut_config_from_file_text(std::string_view text);

// Writes shortcuts.json into the data folder; the error is the Thai message.
std::expected<void, std::string> save_shortcut_file(const ShortcutConfig& config);

// What start-up puts into force: the saved configuration, or the defaults
// when HOME is unset, the file is missing, unreadable or not a configuration
// (silently), or an accelerator in it fails validation (logged, so the user
// learns why the saved shortcuts were replaced).
LoadedShortcuts load_startup_shortcuts();

}  // namespace quillora
