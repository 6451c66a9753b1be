/*
 * Converts Modifiers to and from two sets of bits, the X11 state and the program's flags. Shift,
 * Control and Caps Lock have fixed X11 bits. Alt, Super and Num Lock are looked up once, when a
 * ModifierMap is built, so it keeps its masks if the keyboard map changes later.
 */
#include "desktop/x11/modifiers.h"

#include "desktop/desktop.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace quillora::x11 {
namespace {

unsigned modifier_mask(Display* display, KeySym key, unsigned fallback) {
  const unsigned mask = XkbKeysymToModifiers(display, key);
  // A keysym bound to no modifier gives 0, which would match no state, so the fallback bit stands
  // in.
  return mask ? mask : fallback;
}

}  // namespace

ModifierMap::ModifierMap(XDisplayHandle display)
    : alt_mask_(modifier_mask(display, XK_Alt_L, Mod1Mask)),
      super_mask_(modifier_mask(display, XK_Super_L, Mod4Mask)),
      num_lock_mask_(modifier_mask(display, XK_Num_Lock, Mod2Mask)) {}

// Num Lock has no field and is dropped: with it on Mod2, state 0x15 (Shift, Control, Mod2) reads
// as shift and control, and to_state gives back 0x5.
Modifiers ModifierMap::from_state(unsigned state) const {
  return Modifiers{
      .shift = (state & ShiftMask) != 0,
      .control = (state & ControlMask) != 0,
      .alt = (state & alt_mask_) != 0,
      .super = (state & super_mask_) != 0,
      .caps_lock = (state & LockMask) != 0,
  };
}

unsigned ModifierMap::to_state(const Modifiers& modifiers) const {
  unsigned state = 0;
  if (modifiers.shift) state |= ShiftMask;
  if (modifiers.control) state |= ControlMask;
  if (modifiers.alt) state |= alt_mask_;
  if (modifiers.super) state |= super_mask_;
  if (modifiers.caps_lock) state |= LockMask;
  return state;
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

}  // namespace quillora::x11
