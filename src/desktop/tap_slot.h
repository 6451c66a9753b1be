// The taps of a desktop that hands each event to the taps itself, on the
// thread that has the event (the simulated desktop, the input method's
// engine): each tap is a slot the desktop keeps, its loop has nothing to
// serve and only waits to be stopped.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "desktop/desktop.h"

namespace quillora {

struct TapSlot {
  std::uint64_t mask = 0;
  TapCallback callback;
  // One event at a time per tap, as a real desktop delivers them.
  std::mutex delivering;
  std::atomic<bool> enabled{false};
  std::atomic<bool> valid{true};
  // From attach_to_run_loop until the loop's run() returns.
  std::atomic<bool> attached{false};
  std::mutex droppable_mutex;
  std::vector<std::uint16_t> droppable;

  // Whether the event goes to the callback now.
  bool serves(const InputEvent& event) const;
  // Shows the event to the callback; true when it dropped a key it may drop.
  // A key shown after it reached the application (`held` false) is shown
  // as one it may not drop.
  bool drops(const InputEvent& event, bool held = true);
};

// The tap the program holds over a slot; it invalidates the slot when it
// goes.
std::unique_ptr<EventTap> make_slot_tap(std::shared_ptr<TapSlot> slot);
// The slot under a tap make_slot_tap made; null for any other tap.
std::shared_ptr<TapSlot> slot_of(EventTap& tap);
// Attaches the slot to a loop whose run() waits for stop(), then detaches
// it.
std::shared_ptr<TapRunLoop> attach_slot_to_loop(std::shared_ptr<TapSlot> slot);

}  // namespace quillora
