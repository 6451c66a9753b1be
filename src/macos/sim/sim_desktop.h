// The simulated desktop that stands in for the operating system's services.
// Accessibility is not granted unless a test grants it, and there is no
// system settings window to open.
#pragma once

#include <mutex>
#include <string>

namespace quillora {

class SimDesktop {
 public:
  bool accessibility_trusted() const;
  // What the user would do in the system settings.
  void set_accessibility_trusted(bool trusted);
  // Shows the system's Accessibility prompt unless the process is trusted.
  bool check_accessibility_with_prompt();
  int accessibility_prompts_shown() const;

 private:
  mutable std::mutex mutex_;
  bool accessibility_trusted_ = false;
  int accessibility_prompts_shown_ = 0;
};

// The process's simulated desktop, on which the ffi calls act.
SimDesktop& sim_desktop();

// Why the Accessibility settings page cannot be opened here.
inline constexpr const char* kNoSettingsPaneReason =
    "this desktop has no system settings window with an Accessibility page";

}  // namespace quillora
