// Drives the test application (x11_test_app.cpp) from a test: starts it,
// waits until its window has the focus, sends commands and watches the
// keys it receives.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace quillora::testing {

inline constexpr auto kPatience = std::chrono::seconds(60);

class TestAppDriver {
 public:
  // The application on the X display, or as `command` starts it (such as
  // as_wayland_client({X11_TEST_APP})).
  explicit TestAppDriver(std::vector<std::string> command = {X11_TEST_APP}) : app_(std::move(command), true) {}

  // Waits for the window to have the focus; false when it never did.
  bool wait_ready() { return wait_for("! ready"); }

  // Sends a command and answers its reply (without "= ").
  std::string command(const std::string& line) {
    if (!app_.write_line(line)) return "error: the application is gone";
    for (;;) {
      const auto reply = next_line();
      if (!reply) return "error: no reply to " + line;
      if (reply->starts_with("= ")) return reply->substr(2);
    }
  }

  // Waits for the line `wanted`; the lines that came before it are kept in
  // seen().
  bool wait_for(const std::string& wanted) {
    for (;;) {
      const auto line = next_line();
      if (!line) return false;
      if (*line == wanted) return true;
    }
  }

  const std::vector<std::string>& seen() const { return seen_; }
  void forget_seen() { seen_.clear(); }
  pid_t pid() const { return app_.pid(); }

 private:
  std::optional<std::string> next_line() {
    auto line = app_.read_line(kPatience);
    if (line) seen_.push_back(*line);
    return line;
  }

  ChildProcess app_;
  std::vector<std::string> seen_;
};

}  // namespace quillora::testing
