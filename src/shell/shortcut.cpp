#include "shell/shortcut.h"

namespace quillora {

std::string shortcut_text(const Shortcut& shortcut) {
  std::string text;
  if (shortcut.modifiers.command) text += "Cmd+";
  if (shortcut.modifiers.control) text += "Ctrl+";
  if (shortcut.modifiers.option) text += "Opt+";
  if (shortcut.modifiers.shift) text += "Shift+";
  return text + shortcut.code;
}

}  // namespace quillora
