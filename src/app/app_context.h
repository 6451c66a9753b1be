// The built-in configuration: the product and its six windows.
#pragma once

#include "shell/app_context.h"

namespace quillora {

inline constexpr const char* kMainWindow = "main";
inline constexpr const char* kHudWindow = "hud";
inline constexpr const char* kKeymapWindow = "keymap";
inline constexpr const char* kGlowWindow = "glow";
inline constexpr const char* kSuggestWindow = "suggest";
inline constexpr const char* kPopoverWindow = "popover";

AppContext build_app_context();

}  // namespace quillora
