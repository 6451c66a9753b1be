#include "typing/hud.h"

#include <atomic>

#include "app/app.h"
#include "app/app_context.h"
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

namespace {

// Grows by one for each state set, so that a hide meant for an idle state
// leaves a later one shown.
std::atomic<std::uint64_t>& HUD_CHANGES() {
  static std::atomic<std::uint64_t> changes{0};
  return changes;
}

// How long the pill takes to fade out once idle.
constexpr std::chrono::milliseconds kHudFadesFor{200};

}  // namespace

void set_hud_state(App& app, HudStatus status, std::string_view message, std::optional<std::string> tray_title) {
  Json payload = Json::object();
  payload["status"] = hud_status_name(status);
  payload["message"] = message;
  Backend& backend = app.backend();
  const std::uint64_t change = HUD_CHANGES().fetch_add(1) + 1;
  // Where no compositor blends a transparent window, the shell maps the
  // pill only while it is shown: shown with a state to show, hidden once
  // the idle pill has faded out.
  if (status != HudStatus::Idle) {
    (void)backend.post_to_main([&backend] {
      if (Window* hud = backend.window(kHudWindow)) (void)hud->show();
    });
  } else {
    app.runtime().spawn_after(kHudFadesFor, [&backend, change] {
      if (HUD_CHANGES().load() != change) return;
      (void)backend.post_to_main([&backend, change] {
        Window* hud = backend.window(kHudWindow);
        if (hud != nullptr && HUD_CHANGES().load() == change) (void)hud->hide();
      });
    });
  }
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
