#include "desktop/x11/key_codes.h"

#include "desktop/desktop.h"

// Last: Xlib defines names such as None and Bool as macros.
#include <X11/keysym.h>

namespace quillora::x11 {

std::optional<std::uint32_t> keysym_of_key(std::uint16_t key_code) {
  switch (key_code) {
    case keys::kA: return XK_a;
    case keys::kC: return XK_c;
    case keys::kV: return XK_v;
    case keys::kDigit1: return XK_1;
    case keys::kDigit2: return XK_2;
    case keys::kDigit3: return XK_3;
    case keys::kReturn: return XK_Return;
    case keys::kTab: return XK_Tab;
    case keys::kSpace: return XK_space;
    case keys::kDelete: return XK_BackSpace;
    case keys::kEscape: return XK_Escape;
    case keys::kKeypadEnter: return XK_KP_Enter;
    case keys::kHome: return XK_Home;
    case keys::kPageUp: return XK_Prior;
    case keys::kForwardDelete: return XK_Delete;
    case keys::kEnd: return XK_End;
    case keys::kPageDown: return XK_Next;
    case keys::kLeft: return XK_Left;
    case keys::kRight: return XK_Right;
    case keys::kDown: return XK_Down;
    case keys::kUp: return XK_Up;
    default: return std::nullopt;
  }
}

std::uint64_t flags_of(const Modifiers& modifiers) {
  std::uint64_t flags = 0;
  if (modifiers.shift) flags |= kFlagShift;
  if (modifiers.control) flags |= kFlagControl;
  if (modifiers.alt) flags |= kFlagOption;
  if (modifiers.super) flags |= kFlagCommand;
  if (modifiers.caps_lock) flags |= kFlagCapsLock;
  return flags;
}

Modifiers modifiers_of(std::uint64_t flags) {
  return Modifiers{.shift = (flags & kFlagShift) != 0,
                   .control = (flags & kFlagControl) != 0,
                   .alt = (flags & kFlagOption) != 0,
                   .super = (flags & kFlagCommand) != 0,
                   .caps_lock = (flags & kFlagCapsLock) != 0};
}

PostedKey as_linux_shortcut(PostedKey key) {
  if ((key.flags & kFlagCommand) == 0) return key;
  const std::uint64_t others = key.flags & ~kFlagCommand;
  switch (key.key_code) {
    case keys::kA:
    case keys::kC:
    case keys::kV:
      return {key.key_code, others | kFlagControl};
    case keys::kLeft:
      return {keys::kHome, others};
    default:
      return key;
  }
}

}  // namespace quillora::x11
