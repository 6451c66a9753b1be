// Runs work on the shell's main thread from a test's driver thread.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "shell/backend.h"
#include "support/eventually.h"

namespace quillora::testing {

// Returns once `work` has run there.
inline void on_main_thread(Backend& backend, const std::function<void()>& work) {
  std::mutex mutex;
  bool done = false;
  ASSERT_TRUE(backend.post_to_main([&] {
    work();
    std::lock_guard lock(mutex);
    done = true;
  }));
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return done;
  }));
}

}  // namespace quillora::testing
