#include "typing/glow.h"

#include "app/app.h"
#include "app/app_context.h"
#include "base/diag.h"
#include "base/text.h"
#include "typing/accessibility.h"

namespace quillora {

std::atomic<std::uint64_t>& GLOW_SEQ() {
  static std::atomic<std::uint64_t> seq{0};
  return seq;
}

std::atomic<bool>& GLOW_LEFT_OUT_LOGGED() {
  static std::atomic<bool> logged{false};
  return logged;
}

void spawn_glow(App& app, std::string_view replaced, std::string_view after) {
  const std::uint64_t replaced_units = utf16_length(replaced);
  const std::uint64_t after_units = utf16_length(after);
  // The wait holds no worker; the measuring blocks, so it goes to the pool.
  app.runtime().spawn_after(kGlowDrawDelay, [&app, replaced_units, after_units] {
    app.runtime().spawn_blocking([&app, replaced_units, after_units] { glow_task(app, replaced_units, after_units); });
  });
}

void glow_task(App& app, std::uint64_t replaced, std::uint64_t after) {
  const std::optional<ScreenRect> bounds =
      caret_bounds(app.desktop(), static_cast<std::int64_t>(replaced), static_cast<std::int64_t>(after));
  if (!bounds) {
    if (!GLOW_LEFT_OUT_LOGGED().exchange(true)) {
      log_line("the glow over a fixed text is left out: where the text is on screen is not told here "
               "(by the application, or by the input method, which tells no caret position on some Wayland "
               "desktops)");
    }
    return;
  }
  Window* glow = app.backend().window(kGlowWindow);
  if (glow == nullptr) return;
  // Queued in this order before the event, so the view normally plays over
  // a window that is already in place. Where no compositor blends a
  // transparent window, the shell maps it only while it is shown.
  (void)app.backend().post_to_main([glow, rect = *bounds] {
    (void)glow->set_size(LogicalSize{rect.width + 2 * kGlowPad, rect.height + 2 * kGlowPad});
    (void)glow->set_position(LogicalPosition{rect.x - kGlowPad, rect.y - kGlowPad});
    (void)glow->show();
  });
  const std::uint64_t seq = GLOW_SEQ().fetch_add(1) + 1;
  Json payload = Json::object();
  payload["seq"] = seq;
  payload["pad"] = kGlowPad;
  (void)app.backend().emit_to(kGlowWindow, "glow-show", payload);
  // A later glow keeps the window for its own highlight.
  app.runtime().spawn_after(kGlowPlaysFor, [&app, glow, seq] {
    if (GLOW_SEQ().load() != seq) return;
    (void)app.backend().post_to_main([glow, seq] {
      if (GLOW_SEQ().load() == seq) (void)glow->hide();
    });
  });
}

}  // namespace quillora
