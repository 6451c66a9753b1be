/*
 * Translates between the key names of accelerators, the key codes a Shortcut stores and the text
 * shown to the user. Letters, digits and function keys are computed, while punctuation and Space
 * go through one table that serves both directions.
 */
#include "shell/shortcut.h"

#include <array>

namespace quillora {
namespace {

// The keys with a name of their own: the character a Linux desktop shows for
// the key, and the word an accelerator may spell it with.
struct NamedKey {
  std::string_view code;
  std::string_view symbol;
  std::string_view word;
};

constexpr std::array<NamedKey, 12> kNamedKeys = {{
    {"Quote", "'", "quote"},
    {"Comma", ",", "comma"},
    {"Minus", "-", "minus"},
    {"Period", ".", "period"},
    {"Slash", "/", "slash"},
    {"Semicolon", ";", "semicolon"},
    {"Equal", "=", "equal"},
    {"BracketLeft", "[", "bracketleft"},
    {"Backslash", "\\", "backslash"},
    {"BracketRight", "]", "bracketright"},
    {"Backquote", "`", "backquote"},
    {"Space", "Space", "space"},
}};

}  // namespace

// Expects lower case: "f" gives "KeyF", but "F" gives none.
std::optional<std::string> shortcut_key_code(std::string_view lowered) {
  if (lowered.size() == 1) {
    const char c = lowered[0];
    if (c >= 'a' && c <= 'z') return std::string("Key") + static_cast<char>(c - 'a' + 'A');
    if (c >= '0' && c <= '9') return std::string("Digit") + c;
  }
  // Single characters that are neither letter nor digit, such as "[", also end up here.
  for (const NamedKey& key : kNamedKeys) {
    if (lowered == key.symbol || lowered == key.word) return std::string(key.code);
  }
  // Compares whole names, so "f13" and "f01" give none.
  for (int n = 1; n <= 12; ++n) {
    if (lowered == "f" + std::to_string(n)) return "F" + std::to_string(n);
  }
  return std::nullopt;
}

std::string shortcut_key_name(std::string_view code) {
  // The length check keeps the prefix match to codes with exactly one character after it, as in
  // "KeyF".
  if (code.size() == 4 && code.starts_with("Key")) return std::string(code.substr(3));
  if (code.size() == 6 && code.starts_with("Digit")) return std::string(code.substr(5));
  for (const NamedKey& key : kNamedKeys) {
    if (code == key.code) return std::string(key.symbol);
  }
  // Other codes are their own name, such as "F12".
  return std::string(code);
}

std::string shortcut_text(const Shortcut& shortcut) {
  std::string text;
  if (shortcut.modifiers.command) text += "Super+";
  if (shortcut.modifiers.control) text += "Ctrl+";
  if (shortcut.modifiers.option) text += "Alt+";
  if (shortcut.modifiers.shift) text += "Shift+";
  return text + shortcut_key_name(shortcut.code);
}

}  // namespace quillora
