// Tells waiters that what a desktop's ax_is_process_trusted answers may
// have changed, so that they wait for the change rather than ask again and
// again (every ask wakes the program and the desktop's buses).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace quillora {

class TrustChanges {
 public:
  // Grows with every change.
  std::uint64_t count() const;
  // From any thread.
  void changed();
  // Blocks until the count is past `seen`.
  void wait_past(std::uint64_t seen) const;
  // Calls `listener` after every change, on the thread that tells it; one
  // listener, replaced by the next.
  void listen(std::function<void()> listener);

 private:
  std::function<void()> listener_;
  mutable std::mutex mutex_;
  mutable std::condition_variable grew_;
  std::uint64_t count_ = 0;
};

}  // namespace quillora
