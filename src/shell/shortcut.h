// A global shortcut as the shell registers and reports it: a set of
// modifiers and one physical key.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillora {

struct ShortcutModifiers {
  bool command = false;
  bool control = false;
  bool option = false;
  bool shift = false;
  bool operator==(const ShortcutModifiers&) const = default;
};

struct Shortcut {
  ShortcutModifiers modifiers;
  std::string code;  // the key's W3C UI Events code, such as "KeyF" or "BracketLeft"
  bool operator==(const Shortcut&) const = default;
};

enum class ShortcutState { Pressed, Released };

// The one handler of every press and release of a registered shortcut.
using ShortcutHandler = std::function<void(const Shortcut& shortcut, ShortcutState state)>;

// The key code an accelerator's key name gives (the name ASCII lower-cased:
// "f", "1", "[" or "bracketleft", "space", "f12"), or none for a key that no
// shortcut may use.
std::optional<std::string> shortcut_key_code(std::string_view lowered);
// The key as a Linux desktop names it: "KeyF" gives "F", "BracketLeft" "[".
std::string shortcut_key_name(std::string_view code);

// The shortcut as a Linux desktop writes it, "Super+Ctrl+Alt+Shift+F" with
// only the modifiers that are set.
std::string shortcut_text(const Shortcut& shortcut);

}  // namespace quillora

template <>
struct std::hash<quillora::Shortcut> {
  std::size_t operator()(const quillora::Shortcut& shortcut) const noexcept {
    const auto& m = shortcut.modifiers;
    const std::size_t bits = (m.command ? 1u : 0u) | (m.control ? 2u : 0u) | (m.option ? 4u : 0u) | (m.shift ? 8u : 0u);
    return std::hash<std::string>{}(shortcut.code) * 31 + bits;
  }
};
