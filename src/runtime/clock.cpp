/*
 * Supplies real time from the standard clocks, and virtual time that moves only through advance.
 * The manual clock derives both its readings from one elapsed duration, so monotonic and wall time
 * move together. call_at files callbacks by due time, and advance takes them out and runs them on
 * its caller's thread.
 */
#include "runtime/clock.h"

#include <thread>

namespace quillora {

TimePoint RealClock::now() const { return std::chrono::steady_clock::now(); }

std::int64_t RealClock::wall_ms() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void RealClock::sleep_for(Duration d) { std::this_thread::sleep_for(d); }

Clock& real_clock() {
  static RealClock clock;
  return clock;
}

ManualClock::ManualClock(std::int64_t start_wall_ms) : start_wall_ms_(start_wall_ms) {}

TimePoint ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return TimePoint{} + elapsed_;
}

std::int64_t ManualClock::wall_ms() const {
  std::lock_guard lock(mutex_);
  return start_wall_ms_ + std::chrono::duration_cast<std::chrono::milliseconds>(elapsed_).count();
}

void ManualClock::advance(Duration d) {
  std::unique_lock lock(mutex_);
  // Advancing from 0 by 10 ms with a timer at 4 that sets another at 7 runs them at 4 and 7, then
  // ends at 10.
  const TimePoint target = TimePoint{} + elapsed_ + d;
  // Timers run unlocked, one at a time, with virtual time set to their due
  // time, so a timer may set further timers that also come due in this advance.
  while (!timers_.empty() && timers_.begin()->first.first <= target) {
    auto node = timers_.extract(timers_.begin());
    // A timer set for a time already past runs without moving time back.
    if (node.key().first > TimePoint{} + elapsed_) elapsed_ = node.key().first - TimePoint{};
    lock.unlock();
    node.mapped()();
    lock.lock();
  }
  // A callback may itself have advanced beyond the target; time then stays there.
  if (target > TimePoint{} + elapsed_) elapsed_ = target - TimePoint{};
}

void ManualClock::call_at(TimePoint at, std::function<void()> callback) {
  std::lock_guard lock(mutex_);
  // Without the sequence number, a second timer for the same time would have an equal key and
  // emplace would discard it.
  timers_.emplace(std::pair{at, next_seq_++}, std::move(callback));
}

std::size_t ManualClock::pending_timers() const {
  std::lock_guard lock(mutex_);
  return timers_.size();
}

}  // namespace quillora
