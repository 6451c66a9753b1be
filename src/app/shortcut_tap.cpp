/*
 * Watches key events through an event tap and turns those that match a shortcut in force into
 * calls of shortcut_handler. run() retries install() until a tap is attached, then blocks in its
 * loop; the loop's events arrive at on_event, which answers Pass or Drop and leaves the action to
 * a spawned task. set_shortcuts() may come before or after the tap exists, so the key codes are
 * kept and given to the tap by whichever side finds it. stop() sets a final flag that install()
 * and the retry loop both check.
 */
#include "app/shortcut_tap.h"

#include <algorithm>

#include "app/app.h"
#include "app/shortcut_handler.h"
#include "base/diag.h"
#include "desktop/key_places.h"

namespace quillora {
namespace {

// Bits other than these four are ignored, so they cannot keep a press from matching a shortcut.
ShortcutModifiers modifiers_of(std::uint64_t flags) {
  return {.command = (flags & kFlagCommand) != 0,
          .control = (flags & kFlagControl) != 0,
          .option = (flags & kFlagOption) != 0,
          .shift = (flags & kFlagShift) != 0};
}

}  // namespace

ShortcutTap::~ShortcutTap() { stop(); }

void ShortcutTap::set_shortcuts(const ShortcutMap& shortcuts) {
  std::vector<std::uint16_t> key_codes;
  for (const auto& [shortcut, action] : shortcuts) {
    if (const KeyPlace* place = key_place_of_code(shortcut.code)) key_codes.push_back(place->key_code);
  }
  // Shortcuts that differ only in modifiers share a key: Cmd+Shift+F and Ctrl+F give one code.
  // Sorting first lets unique, which removes only neighbouring equals, find them.
  std::ranges::sort(key_codes);
  const auto [first, last] = std::ranges::unique(key_codes);
  key_codes.erase(first, last);
  std::lock_guard keys(keys_mutex_);
  // Stored even when there is no tap yet: install() reads the codes after publishing its tap.
  // Where both locks are needed, keys_mutex_ is taken first.
  key_codes_ = std::move(key_codes);
  std::shared_ptr<EventTap> tap;
  {
    std::lock_guard lock(mutex_);
    tap = tap_;
  }
  if (tap) tap->set_droppable_keys(key_codes_);
}

bool ShortcutTap::install() {
  std::shared_ptr<EventTap> tap =
      app_.desktop().create_event_tap(kShortcutTapMask, [this](const InputEvent& event) { return on_event(event); });
  if (!tap) return false;
  std::shared_ptr<TapRunLoop> loop = app_.desktop().attach_to_run_loop(*tap);
  bool stopped = false;
  if (loop) {
    std::lock_guard lock(mutex_);
    // stop() may have run while the tap was being made, when it could not yet find it in tap_. The
    // tap is then never published, and is invalidated below instead.
    stopped = stopped_;
    if (!stopped) {
      tap_ = tap;
      loop_ = loop;
    }
  }
  if (!loop || stopped) {
    tap->invalidate();
    return false;
  }
  {
    // After the tap is published, so keys set meanwhile reach it too.
    std::lock_guard keys(keys_mutex_);
    tap->set_droppable_keys(key_codes_);
  }
  tap->set_enabled(true);
  return true;
}

void ShortcutTap::run() {
  bool wait_logged = false;
  while (!install()) {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;
    }
    // The exchange returns false only the first time, so the retries do not fill the log.
    if (!std::exchange(wait_logged, true)) log_line("Waiting to watch keys for the global shortcuts...");
    app_.clock().sleep_for(kShortcutTapRetryInterval);
  }
  log_line("Global shortcuts come through the event tap");
  std::shared_ptr<TapRunLoop> loop;
  {
    std::lock_guard lock(mutex_);
    loop = loop_;
  }
  // Nothing of this object is touched once the loop returns: it may be gone.
  loop->run();
}

void ShortcutTap::stop() {
  std::shared_ptr<EventTap> tap;
  std::shared_ptr<TapRunLoop> loop;
  {
    std::lock_guard lock(mutex_);
    // Set under the same lock that copies the pointers: an install() either published its tap
    // before this and has it taken down here, or sees the flag and drops it itself.
    stopped_ = true;
    tap = tap_;
    loop = loop_;
  }
  if (tap) {
    tap->set_enabled(false);
    tap->invalidate();
  }
  if (loop) loop->stop();
}

TapAnswer ShortcutTap::on_event(const InputEvent& event) {
  std::optional<Shortcut> shortcut;
  ShortcutState state = ShortcutState::Pressed;
  switch (event.type) {
    case InputEventType::TapDisabledByTimeout:
    case InputEventType::TapDisabledByUserInput: {
      std::shared_ptr<EventTap> tap;
      {
        std::lock_guard lock(mutex_);
        // After stop() the pointer stays empty, so a late notice does not switch the tap on again.
        if (!stopped_) tap = tap_;
      }
      if (tap) tap->set_enabled(true);
      return TapAnswer::Pass;
    }
    case InputEventType::KeyUp: {
      std::lock_guard lock(mutex_);
      // Matched by key code alone, so letting go of Cmd before F still ends the shortcut. The
      // release is also kept from the application if the map has changed or a capture has begun
      // since the press.
      const auto held = held_.find(event.key_code);
      if (held == held_.end()) return TapAnswer::Pass;
      shortcut = held->second;
      state = ShortcutState::Released;
      held_.erase(held);
      break;
    }
    case InputEventType::KeyDown: {
      // While the shortcut editor records, its keys go through to it. A key
      // that reaches the application anyway is no shortcut either: the
      // action would come with the key.
      if (app_.state().shortcuts_paused() || !event.droppable) return TapAnswer::Pass;
      const KeyPlace* place = key_place_of_key_code(event.key_code);
      if (place == nullptr) return TapAnswer::Pass;
      Shortcut pressed{modifiers_of(event.flags), std::string(place->code)};
      if (!app_.state().shortcut_action(pressed)) return TapAnswer::Pass;
      std::lock_guard lock(mutex_);
      // The key is already held, so this is a repeat: it is dropped like the press but starts no
      // second action.
      if (!held_.emplace(event.key_code, pressed).second) return TapAnswer::Drop;
      shortcut = std::move(pressed);
      break;
    }
    default:
      return TapAnswer::Pass;
  }
  // Off the tap's thread: the tap must answer at once, and a flow may ask
  // the desktop things.
  app_.runtime().spawn([&app = app_, shortcut = std::move(*shortcut), state] { shortcut_handler(app, shortcut, state); });
  return TapAnswer::Drop;
}

std::expected<void, std::string> start_shortcut_tap(App& app) {
  // Success here means there was nothing to start; the caller treats only a thread that cannot be
  // made as an error.
  if (!app.desktop().shortcuts_through_tap()) return {};
  return app.runtime().start_detached_thread([&app] { app.shortcut_tap().run(); });
}

}  // namespace quillora
