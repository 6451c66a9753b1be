#include "typing/keymap.h"

#include "app/app.h"
#include "app/app_context.h"
#include "app/keymap_commands.h"

namespace quillora {

bool toggle_keymap_visibility(App& app) {
  // One compare-and-swap, so toggles from two threads at once still alternate.
  bool was_visible = KEYMAP_VISIBLE().load();
  while (!KEYMAP_VISIBLE().compare_exchange_weak(was_visible, !was_visible)) {
  }
  if (Window* keymap = app.backend().window(kKeymapWindow)) {
    (void)app.backend().post_to_main([keymap, was_visible] {
      (void)keymap->set_ignore_cursor_events(was_visible);
      // The window goes with the keyboard: where no compositor blends a
      // transparent window, the shell maps it only when it is shown, and an
      // empty one would paint a black box.
      (void)(was_visible ? keymap->hide() : keymap->show());
    });
  }
  const bool shifted = shift_held(app.desktop());
  (void)emit_keymap_state(app, keymap_state_with(shifted));
  if (!was_visible) keymap_shift_watcher(app, shifted);
  return !was_visible;
}

void keymap_shift_watcher(App& app, bool last_shifted) {
  if (!KEYMAP_VISIBLE().load()) return;
  // The wait holds no worker: each sample is a delayed task of its own.
  app.runtime().spawn_after(kShiftWatchInterval, [&app, last_shifted] {
    bool shifted = last_shifted;
    if (shift_held(app.desktop()) != last_shifted) {
      shifted = !last_shifted;
      (void)emit_keymap_state(app, keymap_state_with(shift_held(app.desktop())));
    }
    keymap_shift_watcher(app, shifted);
  });
}

}  // namespace quillora
