#include "typing/hud.h"

#include "app/app.h"
#include "app/setup.h"
#include "typing/typing_state.h"

namespace quillora {

std::string_view hud_status_name(HudStatus status) {
  switch (status) {
    case HudStatus::Idle:
      return "idle";
    case HudStatus::Loading:
      return "loading";
    case HudStatus::Fixing:
      return "fixing";
    case HudStatus::Done:
      return "done";
    case HudStatus::Error:
      return "error";
  }
  return "idle";
}

void set_hud_state(App& app, HudStatus status, std::string_view message, std::optional<std::string> tray_title) {
  Json payload = Json::object();
  payload["status"] = hud_status_name(status);
  payload["message"] = message;
  Backend& backend = app.backend();
  (void)backend.emit("hud-state", payload);
  // The tray is looked up on the main thread, where it is built and changed.
  (void)backend.post_to_main([&backend, title = std::move(tray_title).value_or("")] {
    if (Tray* tray = backend.tray(kMainTray)) (void)tray->set_title(title);
  });
}

void spawn_hud_idle(App& app, std::chrono::milliseconds delay) {
  app.runtime().spawn_after(delay, [&app] {
    // The flow that holds the flag sets the HUD itself.
    if (FIX_IN_PROGRESS().load(std::memory_order_acquire)) return;
    set_hud_state(app, HudStatus::Idle, "", "");
  });
}

ShellResult emit_fix_error(App& app, std::string_view message) { return app.backend().emit("fix-error", message); }

void report_shortcut_error(App& app, std::string_view message, std::string tray_title) {
  (void)emit_fix_error(app, message);
  set_hud_state(app, HudStatus::Error, message, std::move(tray_title));
  spawn_hud_idle(app, std::chrono::milliseconds(2300));
}

}  // namespace quillora
