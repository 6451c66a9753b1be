// The floating keyboard's native side: showing and hiding it (its window
// takes clicks only while it is shown) and, while shown, watching the
// physical Shift key so its view can show the shifted legends.
#pragma once

#include <chrono>

namespace quillora {

class App;

// How often the Shift key is sampled while the keyboard is shown.
inline constexpr std::chrono::milliseconds kShiftWatchInterval{40};

// Flips the keyboard, shows or hides its window, emits "keymap-state" and,
// when it has just been shown, starts the Shift watcher. Gives the new
// visibility.
bool toggle_keymap_visibility(App& app);

// Samples Shift every 40 ms while the keyboard is shown and emits
// "keymap-state" on each change; ends at its first check after a hide.
void keymap_shift_watcher(App& app, bool last_shifted);

}  // namespace quillora
