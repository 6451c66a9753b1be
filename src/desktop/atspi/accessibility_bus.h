// The accessibility bus and toolkit accessibility, asked over the session
// bus with a time-out.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "desktop/trust_changes.h"
#include "runtime/clock.h"

namespace quillora::atspi {

// The accessibility bus's address, as the session bus gives it.
std::optional<std::string> accessibility_bus_address(Duration timeout);
// Whether the session bus answers with the accessibility bus's address.
bool accessibility_bus_answers(Duration timeout);

// Whether toolkit accessibility is on (org.a11y.Status IsEnabled); none
// when the bus does not answer.
std::optional<bool> toolkit_accessibility_enabled(Duration timeout);

// Turns toolkit accessibility on; false when the bus refused or did not
// answer.
bool enable_toolkit_accessibility(Duration timeout);

// The process may read and change other applications: the accessibility
// bus answers and toolkit accessibility is on.
bool accessibility_trusted(Duration timeout);

// Tells `changes` whenever toolkit accessibility is turned on or off and
// whenever the accessibility bus comes or goes, from a thread of its own
// that wakes for nothing else, while it lives.
class AccessibilityWatch {
 public:
  explicit AccessibilityWatch(TrustChanges& changes);
  ~AccessibilityWatch();
  AccessibilityWatch(const AccessibilityWatch&) = delete;
  AccessibilityWatch& operator=(const AccessibilityWatch&) = delete;

 private:
  struct Thread;
  std::unique_ptr<Thread> thread_;
};

}  // namespace quillora::atspi
