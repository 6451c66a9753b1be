// Waits, polling, for a condition only another process can make true (the
// X server, an application under test, the diagnostics).
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace quillora::testing {

inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::steady_clock::duration patience = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace quillora::testing
