#include "app/app_context.h"

namespace quillora {

AppContext build_app_context() {
  return AppContext{
      .product = {.name = "Quillora", .identifier = "com.dunmarrow.app", .version = "1.0.4"},
      // Every window loads the same page; `view` picks what it shows.
      .windows =
          {
              {kMainWindow, "index.html"},
              {kHudWindow, "index.html?view=hud"},
              {kKeymapWindow, "index.html?view=keymap"},
              {kGlowWindow, "index.html?view=glow"},
              {kSuggestWindow, "index.html?view=suggest"},
              {.label = kPopoverWindow, .url = "index.html?view=popover", .visible = false},
          },
  };
}

}  // namespace quillora
