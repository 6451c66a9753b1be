// A desktop session (desktop_session.h) with the input-method daemon
// running in it, as a desktop that uses IBus has: applications started
// afterwards type through it (GTK_IM_MODULE, QT_IM_MODULE and XMODIFIERS
// are set for them), and xkb:us::eng is the engine in use when the tests
// begin. The daemon keeps its address and settings in the session's own
// folders, and runs without its panel, which would pick an engine of its
// own at start.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "support/child_process.h"
#include "support/desktop_session.h"

namespace quillora::testing {

inline constexpr char kUsEngine[] = "xkb:us::eng";

// The engine the daemon uses now, as `ibus engine` says; empty when none.
std::string ibus_engine_in_use();
// Makes `name` the engine in use, as the user would with `ibus engine NAME`.
bool pick_ibus_engine(const std::string& name);

class IbusSessionEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
  // As DesktopSessionEnvironment::abandon(), and the daemon ended: it does
  // not always end with this process, and would keep the test runner
  // waiting on its output.
  void abandon() {
    daemon_.reset();
    desktop_.abandon();
  }

 private:
  DesktopSessionEnvironment desktop_;
  std::unique_ptr<ChildProcess> daemon_;
};

}  // namespace quillora::testing
