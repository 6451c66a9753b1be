/*
 * Keeps a count under a mutex and announces each increase to blocked waiters and to one registered
 * callback.
 */
#include "desktop/trust_changes.h"

#include <utility>

namespace quillora {

std::uint64_t TrustChanges::count() const {
  std::lock_guard lock(mutex_);
  return count_;
}

void TrustChanges::changed() {
  std::function<void()> listener;
  {
    std::lock_guard lock(mutex_);
    ++count_;
    // Copied so it runs after the mutex is released: a listener may call count() without deadlock.
    listener = listener_;
  }
  grew_.notify_all();
  if (listener) listener();
}

void TrustChanges::listen(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

void TrustChanges::wait_past(std::uint64_t seen) const {
  std::unique_lock lock(mutex_);
  grew_.wait(lock, [&] { return count_ > seen; });
}

}  // namespace quillora
