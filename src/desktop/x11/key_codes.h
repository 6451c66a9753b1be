// The program's key codes (desktop.h) in the terms of X11 and of the
// input-method daemon, which share them: keysyms of the US layout, and the
// hardware key codes of the keys in their places (evdev's, the X11 key code
// less 8). Free of X11's headers, so the input-method desktop uses the same
// table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quillora::x11 {

// The key code of the keys the program has no name for.
inline constexpr std::uint16_t kOtherKey = 0xFF;

// The keysym of a named key in the US layout; none for a key the program
// has no name for.
std::optional<std::uint32_t> keysym_of_key(std::uint16_t key_code);
// The evdev key code of a named key's place on the keyboard.
std::optional<std::uint32_t> evdev_code_of_key(std::uint16_t key_code);
// The key at an evdev key code's place: a named key or one a shortcut may
// use (key_places.h); kOtherKey for any other.
std::uint16_t key_of_evdev_code(std::uint32_t evdev_code);

// Named keys have codes below this.
inline constexpr std::uint16_t kNamedKeyLimit = 128;

// What a keysym types, UTF-8, empty for none (function and modifier keys).
std::string keysym_text(std::uint32_t keysym);
// Whether the keysym is a modifier key's (Shift, Control, Alt, Super, the
// locks, the level and group shifts): such a key changes the modifiers held
// rather than being pressed as a key of its own.
bool is_modifier_keysym(std::uint32_t keysym);

// A key as it is posted to a Linux application: the shortcuts the program
// posts as Cmd+... are Ctrl+... there (copy, paste, select all), and
// Cmd+Left, to the start of the line, is Home.
struct PostedKey {
  std::uint16_t key_code = 0;
  std::uint64_t flags = 0;
  bool operator==(const PostedKey&) const = default;
};
PostedKey as_linux_shortcut(PostedKey key);

}  // namespace quillora::x11
