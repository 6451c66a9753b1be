/*
 * Keeps a permission flag and a prompt count behind one mutex, in an instance built on first use.
 */
#include "macos/sim/sim_desktop.h"

namespace quillora {

bool SimDesktop::accessibility_trusted() const {
  std::lock_guard lock(mutex_);
  return accessibility_trusted_;
}

void SimDesktop::set_accessibility_trusted(bool trusted) {
  std::lock_guard lock(mutex_);
  accessibility_trusted_ = trusted;
}

bool SimDesktop::check_accessibility_with_prompt() {
  std::lock_guard lock(mutex_);
  // Counts a prompt but grants nothing; the answer stays false until
  // set_accessibility_trusted(true).
  if (!accessibility_trusted_) ++accessibility_prompts_shown_;
  return accessibility_trusted_;
}

int SimDesktop::accessibility_prompts_shown() const {
  std::lock_guard lock(mutex_);
  return accessibility_prompts_shown_;
}

SimDesktop& sim_desktop() {
  static SimDesktop desktop;
  return desktop;
}

}  // namespace quillora
