// What the set-up tests share: a runtime that shows its threads and timers
// on the fake shell's log, and the log a whole set-up leaves.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "support/fake_backend.h"

namespace quillora::testing {

// A manual runtime that notes on the fake shell's log when threads and
// delayed tasks are started, so a test sees them in order among the shell's
// operations.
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
  bool shut_down(std::optional<Duration> patience) override { return inner_.shut_down(patience); }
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

// The log lines with the keys of the registrations left out: they come in no
// fixed order.
inline std::vector<std::string> without_shortcut_keys(const std::vector<std::string>& log) {
  std::vector<std::string> lines;
  for (const std::string& line : log)
    lines.push_back(line.starts_with("register_shortcut ") ? "register_shortcut" : line);
  return lines;
}

// A whole set-up of the default shortcuts with a 1440 x 900 primary monitor,
// starting the given number of threads.
inline std::vector<std::string> setup_log_on_1440x900(std::size_t threads) {
  std::vector<std::string> lines = {"unregister_all_shortcuts"};
  lines.insert(lines.end(), 6, "register_shortcut");
  lines.insert(lines.end(), threads, "start_detached_thread stack=0");
  lines.insert(lines.end(), {
                                "spawn_after 20000ms",
                                "hud.set_ignore_cursor_events(true)",
                                "hud.set_position(540,64)",
                                "keymap.make_non_activating_panel(760,252)",
                                "glow.set_ignore_cursor_events(true)",
                                "glow.set_visible_on_all_workspaces(true)",
                                "glow.set_position(-200,-200)",
                                "suggest.set_ignore_cursor_events(true)",
                                "suggest.set_focusable(false)",
                                "suggest.set_visible_on_all_workspaces(true)",
                                "suggest.set_position(-400,-400)",
                                "keymap.set_ignore_cursor_events(true)",
                                "keymap.set_position(340,604)",
                                "create_tray main-tray",
                            });
  return lines;
}

}  // namespace quillora::testing
