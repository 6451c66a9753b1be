/*
 * Keeps the floating keyboard's visibility and opacity in two process-wide atomics and serves the
 * commands that read or change them. The Shift state is not stored: it is read from the desktop
 * each time a state is put together. Showing, hiding and typing are handed to the typing
 * integration.
 */
#include "app/keymap_commands.h"

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "desktop/desktop.h"
#include "typing/typing_integration.h"

namespace quillora {
namespace {

// A request below this is raised to it, so set_keymap_opacity cannot make the keyboard fully
// transparent.
constexpr float kMinOpacity = 0.2F;
constexpr float kMaxOpacity = 1.0F;

float opacity_of(std::uint32_t percent) { return static_cast<float>(percent) / 100.0F; }

CommandResult get_keymap_state(App& app, const CommandArgs&) {
  return keymap_state_to_json(keymap_state_with(shift_held(app.desktop())));
}

CommandResult set_keymap_opacity(App& app, const CommandArgs& args) {
  const auto opacity = args.number_f32("opacity");
  if (!opacity) return std::unexpected(opacity.error());
  const float clamped = std::clamp(*opacity, kMinOpacity, kMaxOpacity);
  // Only whole percents are kept: 0.456 is stored as 46 and answered as 0.46, while 0.05 is first
  // raised to 0.2 and stored as 20.
  const auto percent = static_cast<std::uint32_t>(std::round(clamped * 100.0F));
  // Stored before the event is sent, since keymap_state_with reads the opacity back from here.
  KEYMAP_OPACITY_PERCENT().store(percent, std::memory_order_release);
  (void)emit_keymap_state(app, keymap_state_with(shift_held(app.desktop())));
  return json_float(opacity_of(percent));
}

CommandResult toggle_keymap(App& app, const CommandArgs&) { return app.typing().toggle_keymap_visibility(app); }

CommandResult keymap_type(App& app, const CommandArgs& args) {
  const auto text = args.text("text");
  if (!text) return std::unexpected(text.error());
  // The keyboard types while a fix runs: it does not take FIX_IN_PROGRESS.
  return null_answer(app.typing().type_unicode_text(app, *text));
}

}  // namespace

// The static is made on the first call, so code that runs before main can use it whatever the
// order of initialisation between source files.
std::atomic<bool>& KEYMAP_VISIBLE() {
  static std::atomic<bool> visible{false};
  return visible;
}

std::atomic<std::uint32_t>& KEYMAP_OPACITY_PERCENT() {
  static std::atomic<std::uint32_t> percent{82};
  return percent;
}

Json keymap_state_to_json(const KeymapState& state) {
  Json json = Json::object();
  json["visible"] = state.visible;
  json["shifted"] = state.shifted;
  json["opacity"] = json_float(state.opacity);
  return json;
}

bool shift_held(Desktop& desktop) { return (desktop.modifier_flags() & kFlagShift) != 0; }

// Two separate loads: a change made on another thread between them can show in one field and not
// in the other.
KeymapState keymap_state_with(bool shifted) {
  return KeymapState{.visible = KEYMAP_VISIBLE().load(),
                     .shifted = shifted,
                     .opacity = opacity_of(KEYMAP_OPACITY_PERCENT().load(std::memory_order_acquire))};
}

ShellResult emit_keymap_state(App& app, const KeymapState& state) {
  return app.backend().emit("keymap-state", keymap_state_to_json(state));
}

void register_keymap_commands(CommandTable& table) {
  table.set("get_keymap_state", get_keymap_state);
  table.set("set_keymap_opacity", set_keymap_opacity);
  table.set("toggle_keymap", toggle_keymap);
  table.set("keymap_type", keymap_type);
}

}  // namespace quillora
