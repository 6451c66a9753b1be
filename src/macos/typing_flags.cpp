/*
 * Holds two process-wide atomic switches, each created on first use and initially off.
 */
#include "macos/typing_flags.h"

namespace quillora {

std::atomic<bool>& AUTO_FIX_ON_SPACE() {
  static std::atomic<bool> flag{false};
  return flag;
}

std::atomic<bool>& GHOST_TEXT_ENABLED() {
  static std::atomic<bool> flag{false};
  return flag;
}

}  // namespace quillora
