// Every wait and every reading of time goes through a Clock, so timing rules
// can be tested on a manual clock without real sleeping.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

namespace quillora {

using Duration = std::chrono::steady_clock::duration;
using TimePoint = std::chrono::steady_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic time.
  virtual TimePoint now() const = 0;
  // Wall time in milliseconds since 1970-01-01 UTC.
  virtual std::int64_t wall_ms() const = 0;
  // Wall time in milliseconds, a clock set before 1970 counting as 1970.
  std::uint64_t wall_ms_since_1970() const {
    const std::int64_t ms = wall_ms();
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
  }
  virtual void sleep_for(Duration d) = 0;
};

class RealClock final : public Clock {
 public:
  TimePoint now() const override;
  std::int64_t wall_ms() const override;
  void sleep_for(Duration d) override;
};

// The process's real clock.
Clock& real_clock();

// Virtual time for tests. sleep_for advances it and runs the timers that come
// due, in time order (ties in the order they were set).
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::int64_t start_wall_ms = 1'700'000'000'000);

  TimePoint now() const override;
  std::int64_t wall_ms() const override;
  void sleep_for(Duration d) override { advance(d); }

  void advance(Duration d);
  // Runs `callback` once virtual time reaches `at` (at once during the next
  // advance when `at` has already passed).
  void call_at(TimePoint at, std::function<void()> callback);
  std::size_t pending_timers() const;

 private:
  mutable std::mutex mutex_;
  Duration elapsed_{};
  std::int64_t start_wall_ms_;
  std::uint64_t next_seq_ = 0;
  std::map<std::pair<TimePoint, std::uint64_t>, std::function<void()>> timers_;
};

}  // namespace quillora
