// The element with the keyboard focus, remembered between asks: asking the
// element found last whether it still has the focus is one call to its
// application, where finding the focused element walks the application's
// tree. The key thread's password check and the reads of the typing flows
// share it, so a read after a key finds what the check found.
#pragma once

#include <sys/types.h>

#include <expected>
#include <mutex>
#include <optional>

#include "desktop/atspi/accessibility.h"

namespace quillora::x11 {

using atspi::Accessibility;
using atspi::Element;
using atspi::FocusUnanswered;

class FocusTracker {
 public:
  explicit FocusTracker(Accessibility& accessibility) : accessibility_(accessibility) {}

  // The focused element of the application with process id `pid` (of
  // whichever application has an active window for 0, always walked); none
  // when it shows none; unanswered when the application did not say. The
  // element's role is read again at every ask. Any thread; no lock is held
  // while applications are asked.
  std::expected<std::optional<Element>, FocusUnanswered> focused(pid_t pid);

 private:
  Accessibility& accessibility_;
  std::mutex mutex_;  // guards last_
  std::optional<Element> last_;
};

}  // namespace quillora::x11
