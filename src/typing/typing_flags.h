// Copies of two settings that the typing tap and its tasks read without a
// lock. Both are false from process start until the first update_settings,
// whatever the settings' defaults say, so Auto Space and word prediction
// stay off until a window that holds the settings has pushed them.
#pragma once

#include <atomic>

namespace quillora {

inline std::atomic<bool>& AUTO_FIX_ON_SPACE() {
  static std::atomic<bool> flag{false};
  return flag;
}

inline std::atomic<bool>& GHOST_TEXT_ENABLED() {
  static std::atomic<bool> flag{false};
  return flag;
}

}  // namespace quillora
