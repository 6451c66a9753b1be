// The program's key codes and modifier flags (desktop.h) in X11's terms:
// keysyms of the US layout, whose key codes name keys by their place, and
// Cmd as Super, Option as Alt.
#pragma once

#include <cstdint>
#include <optional>

#include "desktop/x11/modifiers.h"

namespace quillora::x11 {

// The key code of the keys the program has no name for.
inline constexpr std::uint16_t kOtherKey = 0xFF;

// The keysym of a named key in the US layout; none for a key the program
// has no name for.
std::optional<std::uint32_t> keysym_of_key(std::uint16_t key_code);

// Named keys have codes below this.
inline constexpr std::uint16_t kNamedKeyLimit = 128;

std::uint64_t flags_of(const Modifiers& modifiers);
Modifiers modifiers_of(std::uint64_t flags);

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
