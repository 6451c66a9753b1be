// The ffi calls over the simulated desktop.
#include "macos/ffi.h"

#include "macos/sim/sim_desktop.h"

namespace quillora::ffi {

bool ax_is_process_trusted() { return sim_desktop().accessibility_trusted(); }

bool ax_is_process_trusted_with_prompt() { return sim_desktop().check_accessibility_with_prompt(); }

std::expected<void, std::string> open_accessibility_settings_pane() {
  return std::unexpected(std::string(kNoSettingsPaneReason));
}

}  // namespace quillora::ffi
