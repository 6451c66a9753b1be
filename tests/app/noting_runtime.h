// A manual runtime that notes on the fake shell's log when threads and
// delayed tasks are started, so a test sees them in order among the shell's
// operations.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "runtime/runtime.h"
#include "support/fake_backend.h"

namespace quillora::testing {

class NotingRuntime final : public Runtime {
 public:
  NotingRuntime(ManualClock& clock, FakeBackend& backend) : inner_(clock), backend_(backend) {}

  Clock& clock() override { return inner_.clock(); }
  void spawn(Task task) override { inner_.spawn(std::move(task)); }
  void spawn_blocking(Task task) override { inner_.spawn_blocking(std::move(task)); }
  void spawn_after(Duration delay, Task task) override {
    backend_.note("spawn_after " +
                  std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(delay).count()) + "ms");
    inner_.spawn_after(delay, std::move(task));
  }
  std::expected<void, std::string> start_detached_thread(Task task, std::size_t stack_bytes = 0) override {
    backend_.note("start_detached_thread stack=" + std::to_string(stack_bytes));
    if (thread_failure_) return std::unexpected(*thread_failure_);
    return inner_.start_detached_thread(std::move(task), stack_bytes);
  }

  void fail_threads(std::string error) { thread_failure_ = std::move(error); }
  ManualRuntime& manual() { return inner_; }

 private:
  ManualRuntime inner_;
  FakeBackend& backend_;
  std::optional<std::string> thread_failure_;
};

}  // namespace quillora::testing
