#include "desktop/tap_slot.h"

#include <algorithm>
#include <condition_variable>

namespace quillora {
namespace {

class SlotTap final : public EventTap {
 public:
  explicit SlotTap(std::shared_ptr<TapSlot> slot) : slot_(std::move(slot)) {}
  ~SlotTap() override { slot_->valid = false; }
  void set_enabled(bool enabled) override { slot_->enabled = enabled; }
  void invalidate() override { slot_->valid = false; }
  void set_droppable_keys(std::vector<std::uint16_t> key_codes) override {
    std::lock_guard lock(slot_->droppable_mutex);
    slot_->droppable = std::move(key_codes);
  }
  const std::shared_ptr<TapSlot>& slot() const { return slot_; }

 private:
  std::shared_ptr<TapSlot> slot_;
};

// Events reach the tap on the thread that makes them, so the loop has
// nothing to serve: it only waits to be stopped.
class WaitingLoop final : public TapRunLoop {
 public:
  explicit WaitingLoop(std::shared_ptr<TapSlot> slot) : slot_(std::move(slot)) {}
  void run() override {
    std::unique_lock lock(mutex_);
    stop_requested_.wait(lock, [this] { return stopped_; });
    slot_->attached = false;
  }
  void stop() override {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    stop_requested_.notify_all();
  }

 private:
  std::shared_ptr<TapSlot> slot_;
  std::mutex mutex_;
  std::condition_variable stop_requested_;
  bool stopped_ = false;
};

}  // namespace

bool TapSlot::serves(const InputEvent& event) const {
  return valid && enabled && attached && (mask & event_mask_of(event.type)) != 0;
}

bool TapSlot::drops(const InputEvent& event, bool held) {
  std::lock_guard lock(delivering);
  if (!valid || !enabled) return false;
  // Whether the key may be dropped is settled before the callback runs: what
  // it does may change the keys (an accept hides the offer), and a key it
  // acted on as dropped must not reach the application too.
  InputEvent shown = event;
  if (held && (event.type == InputEventType::KeyDown || event.type == InputEventType::KeyUp)) {
    std::lock_guard droppable_lock(droppable_mutex);
    shown.droppable = std::ranges::find(droppable, event.key_code) != droppable.end();
  } else {
    shown.droppable = false;
  }
  return callback(shown) == TapAnswer::Drop && shown.droppable;
}

std::unique_ptr<EventTap> make_slot_tap(std::shared_ptr<TapSlot> slot) {
  return std::make_unique<SlotTap>(std::move(slot));
}

std::shared_ptr<TapSlot> slot_of(EventTap& tap) {
  auto* slot_tap = dynamic_cast<SlotTap*>(&tap);
  return slot_tap == nullptr ? nullptr : slot_tap->slot();
}

std::shared_ptr<TapRunLoop> attach_slot_to_loop(std::shared_ptr<TapSlot> slot) {
  slot->attached = true;
  return std::make_shared<WaitingLoop>(std::move(slot));
}

}  // namespace quillora
