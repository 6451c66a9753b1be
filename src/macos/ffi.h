// The operating-system calls of the typing integration and the shell. On
// this platform they are served by the simulated desktop (sim/).
#pragma once

#include <expected>
#include <string>

namespace quillora::ffi {

// Whether this process may read and control other applications through
// Accessibility. Never prompts.
bool ax_is_process_trusted();

// The same, asking the system to prompt the user for the permission when
// it is not granted yet.
bool ax_is_process_trusted_with_prompt();

// Starts opening the Accessibility page of the system's privacy settings
// without waiting for it. The error is the system's reason.
std::expected<void, std::string> open_accessibility_settings_pane();

}  // namespace quillora::ffi
