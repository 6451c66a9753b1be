// The modifier keys as the typing integration sees them: Cmd is Super and
// Option is Alt, wherever the keyboard map puts them among X11's modifiers.
#pragma once

#include <cstdint>

#include "desktop/x11/x_display.h"

namespace quillora::x11 {

struct Modifiers {
  bool shift = false;
  bool control = false;
  bool alt = false;
  bool super = false;
  bool caps_lock = false;

  bool operator==(const Modifiers&) const = default;
};

// The modifiers as the program's flags (desktop.h), and back.
std::uint64_t flags_of(const Modifiers& modifiers);
Modifiers modifiers_of(std::uint64_t flags);

// Which X11 modifier bits Alt and Super are on this keyboard map.
class ModifierMap {
 public:
  explicit ModifierMap(XDisplayHandle display);

  Modifiers from_state(unsigned state) const;
  unsigned to_state(const Modifiers& modifiers) const;
  unsigned num_lock_mask() const { return num_lock_mask_; }

 private:
  unsigned alt_mask_;
  unsigned super_mask_;
  unsigned num_lock_mask_;
};

}  // namespace quillora::x11
