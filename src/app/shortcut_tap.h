// The global shortcuts on a desktop that lets no program grab keys: a tap of
// the program's own finds the shortcuts in force among the keys it sees,
// keeps their presses and releases from the application and hands them to
// the same handler as the shortcuts the shell grabs elsewhere.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/shortcut_types.h"
#include "desktop/desktop.h"

namespace quillora {

class App;

// The shortcuts keep nothing of what is typed: they work in terminals too.
inline constexpr std::uint64_t kShortcutTapMask =
    event_mask_of(InputEventType::KeyDown) | event_mask_of(InputEventType::KeyUp) | kTapUnreadableFields;
// How often a tap that could not be made is tried again.
inline constexpr std::chrono::seconds kShortcutTapRetryInterval{2};

class ShortcutTap {
 public:
  explicit ShortcutTap(App& app) : app_(app) {}
  ~ShortcutTap();
  ShortcutTap(const ShortcutTap&) = delete;
  ShortcutTap& operator=(const ShortcutTap&) = delete;

  // The shortcuts now in force: their keys are the ones the tap may drop.
  void set_shortcuts(const ShortcutMap& shortcuts);

  // One try: creates the tap, attaches it to a loop of the calling thread
  // and enables it; false when either cannot be made.
  bool install();
  // Installs, trying again every 2 s, and serves the tap until stop().
  void run();
  // Takes the tap down for good; its loop returns.
  void stop();

  // The tap's callback: Drop for a shortcut's press, its repeats and its
  // release.
  TapAnswer on_event(const InputEvent& event);

 private:
  App& app_;
  // Held while the tap is told its droppable keys, so the last keys set are
  // the ones it has; the callback never takes it.
  std::mutex keys_mutex_;
  std::vector<std::uint16_t> key_codes_;
  // The rest. Neither lock is held while the desktop is called but for the
  // droppable keys: a desktop may wait for a callback that is running.
  std::mutex mutex_;
  std::shared_ptr<EventTap> tap_;
  std::shared_ptr<TapRunLoop> loop_;
  bool stopped_ = false;
  // The shortcuts pressed and not yet released, by key code: a press of a
  // key still held is a repeat.
  std::map<std::uint16_t, Shortcut> held_;
};

// Where the desktop lets shortcuts reach the program only through the tap:
// serves the app's shortcut tap on a thread of its own. Elsewhere nothing.
std::expected<void, std::string> start_shortcut_tap(App& app);

}  // namespace quillora
