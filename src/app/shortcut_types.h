// The shortcut records that the application state holds.
#pragma once

#include <string>
#include <unordered_map>

#include "shell/shortcut.h"

namespace quillora {

enum class ShortcutAction { Fix, FixMax, Layout, HighlightPrev, Undo, Keymap };

// The accelerator text of each action, as the user or the file wrote it.
struct ShortcutConfig {
  std::string fix = "Cmd+Shift+F";
  std::string fix_max = "Cmd+Shift+M";
  std::string layout = "Cmd+Shift+L";
  std::string highlight_prev = "Cmd+Shift+[";
  std::string undo = "Cmd+Shift+U";
  std::string keymap = "Cmd+Shift+K";

  bool operator==(const ShortcutConfig&) const = default;
};

using ShortcutMap = std::unordered_map<Shortcut, ShortcutAction>;

// What start-up loads: the configuration as read and the map in force.
struct LoadedShortcuts {
  ShortcutConfig config;
  ShortcutMap actions;
};

}  // namespace quillora
