// The six global-shortcut actions: their accelerator texts, the parse of those
// texts into shortcuts, their JSON forms and the file shortcuts.json.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/json.h"

namespace quillora {

enum class ShortcutAction : std::uint8_t { Fix, FixMax, Layout, HighlightPrev, Undo, Keymap };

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

// Accelerator texts exactly as the user or the file wrote them.
struct ShortcutConfig {
  std::string fix;
  std::string fix_max;
  std::string layout;
  std::string highlight_prev;
  std::string undo;
  std::string keymap;

  const std::string& accelerator(ShortcutAction action) const;
  std::string& accelerator(ShortcutAction action);
  bool operator==(const ShortcutConfig&) const = default;
};

ShortcutConfig default_shortcuts();

// Modifier bits of a Shortcut.
enum class Modifier : std::uint8_t { Command = 1, Control = 2, Option = 4, Shift = 8 };
using ModifierSet = std::uint8_t;
constexpr ModifierSet operator|(Modifier a, Modifier b) {
  return static_cast<ModifierSet>(static_cast<ModifierSet>(a) | static_cast<ModifierSet>(b));
}
constexpr ModifierSet operator|(ModifierSet a, Modifier b) {
  return static_cast<ModifierSet>(a | static_cast<ModifierSet>(b));
}

// What an accelerator denotes: modifiers and a physical key named by its
// W3C UI Events `code` ("KeyF", "BracketLeft", "F12", "Space").
struct Shortcut {
  ModifierSet modifiers = 0;
  std::string code;

  bool operator==(const Shortcut&) const = default;
};

struct ShortcutHash {
  std::size_t operator()(const Shortcut& shortcut) const;
};

using ShortcutMap = std::unordered_map<Shortcut, ShortcutAction, ShortcutHash>;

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
std::expected<ShortcutConfig, std::string> shortcut_config_from_json(const Json& value);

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
struct StartupShortcuts {
  ShortcutConfig config;
  ShortcutMap map;
};
StartupShortcuts load_startup_shortcuts();

}  // namespace quillora
