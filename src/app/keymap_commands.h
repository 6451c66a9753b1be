// The floating keyboard's state as the web UI sees it, and its commands:
// get_keymap_state, set_keymap_opacity, toggle_keymap and keymap_type.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/json.h"
#include "shell/window.h"

namespace quillora {

class App;
class CommandTable;
class Desktop;

// Whether the keyboard is shown; flipped only by the typing integration's
// toggle. Hidden at every start.
std::atomic<bool>& KEYMAP_VISIBLE();
// The keyboard's opacity in whole percent, 20 to 100; 82 at start.
std::atomic<std::uint32_t>& KEYMAP_OPACITY_PERCENT();

struct KeymapState {
  bool visible = false;
  bool shifted = false;
  float opacity = 0;
};

// {"visible", "shifted", "opacity"}, the opacity in its shortest form.
Json keymap_state_to_json(const KeymapState& state);
// A physical Shift key is held now, whichever application has the focus.
bool shift_held(Desktop& desktop);
// The visibility and the opacity now, with the Shift state given.
KeymapState keymap_state_with(bool shifted);
// "keymap-state" to every window.
ShellResult emit_keymap_state(App& app, const KeymapState& state);

void register_keymap_commands(CommandTable& table);

}  // namespace quillora
