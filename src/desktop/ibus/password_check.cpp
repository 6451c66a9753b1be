#include "desktop/ibus/password_check.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "desktop/atspi/accessibility.h"

namespace quillora::ibus {
namespace {

// One ask at a time on a thread of its own: finding the focused element may
// walk an application's tree, and the engine thread holds every key of the
// session meanwhile. An ask that comes while one runs replaces any waiting.
class AccessibilityPasswordCheck final : public PasswordCheck {
 public:
  AccessibilityPasswordCheck(std::function<int()> pid, Duration timeout)
      : pid_(std::move(pid)), timeout_(timeout), thread_([this] { serve(); }) {}

  ~AccessibilityPasswordCheck() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  AccessibilityPasswordCheck(const AccessibilityPasswordCheck&) = delete;
  AccessibilityPasswordCheck& operator=(const AccessibilityPasswordCheck&) = delete;

  void ask(std::function<void(std::optional<ElementKind>)> answer) override {
    {
      std::lock_guard lock(mutex_);
      waiting_ = std::move(answer);
    }
    changed_.notify_all();
  }

 private:
  void serve() {
    for (;;) {
      std::function<void(std::optional<ElementKind>)> answer;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || waiting_; });
        if (stopping_) return;
        answer = std::exchange(waiting_, nullptr);
      }
      answer(focused_kind());
    }
  }

  // None when the bus does not answer, the application does not say where
  // its focus is, or what it says is focused takes no typing (the focus
  // has not reached the field yet, or it is in an application off the bus).
  std::optional<ElementKind> focused_kind() {
    if (!bus_) bus_ = atspi::Accessibility::connect(timeout_);
    if (!bus_) return std::nullopt;
    const auto focused = bus_->focused_element(static_cast<pid_t>(pid_()));
    if (!focused || !*focused) return std::nullopt;
    const atspi::Element& element = **focused;
    if (element.secure) return ElementKind::PasswordField;
    if (element.terminal) return ElementKind::Terminal;
    if (element.editable) return ElementKind::TextField;
    return std::nullopt;
  }

  const std::function<int()> pid_;
  const Duration timeout_;
  // The serving thread's own.
  std::unique_ptr<atspi::Accessibility> bus_;
  std::mutex mutex_;  // guards waiting_ and stopping_
  std::condition_variable changed_;
  std::function<void(std::optional<ElementKind>)> waiting_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<PasswordCheck> accessibility_password_check(std::function<int()> pid, Duration timeout) {
  return std::make_unique<AccessibilityPasswordCheck>(std::move(pid), timeout);
}

}  // namespace quillora::ibus
