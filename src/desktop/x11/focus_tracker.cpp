/*
 * Answers from the element found last while it keeps the focus, else searches again and remembers
 * the outcome, even an empty one.
 */
#include "desktop/x11/focus_tracker.h"

namespace quillora::x11 {

std::expected<std::optional<Element>, FocusUnanswered> FocusTracker::focused(pid_t pid) {
  std::optional<Element> last;
  {
    std::lock_guard lock(mutex_);
    last = last_;
  }
  if (last && last->pid == pid) {
    const std::optional<bool> still = accessibility_.has_focus(*last);
    // No answer ends the ask here, without a walk.
    if (!still) return std::unexpected(FocusUnanswered{});
    if (*still) {
      last->secure = accessibility_.is_secure(*last);
      return last;
    }
  }
  auto found = accessibility_.focused_element(pid);
  if (!found) return found;
  std::lock_guard lock(mutex_);
  last_ = *found;
  return found;
}

}  // namespace quillora::x11
