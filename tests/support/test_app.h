// A fresh application on the fake shell, a simulated desktop, a manual clock
// and runtime and a recording typing integration, with the six windows and the command
// dispatcher installed, as after start-up. Nothing runs in the background:
// tasks run when the test runs the runtime, main-thread work when it pumps
// the backend.
#pragma once

#include <atomic>

#include "app/app.h"
#include "desktop/sim/sim_desktop.h"
#include "runtime/clock.h"
#include "runtime/runtime.h"
#include "support/fake_backend.h"
#include "support/fake_typing.h"

namespace quillora::testing {

struct TestApp {
  TestApp();
  // The same with this typing integration in place of the recording one.
  explicit TestApp(TypingIntegration& integration);

  CommandProbe call(std::string name, Json args = Json::object()) {
    return backend.call_command(std::move(name), std::move(args));
  }

  ManualClock clock;
  ManualRuntime runtime{clock};
  FakeBackend backend;
  FakeTypingIntegration typing;
  SimDesktop desktop{clock};
  std::atomic<bool> auto_fix_on_space{false};
  std::atomic<bool> ghost_text_enabled{false};
  std::atomic<bool> preserve_chat_slang{false};
  App app;
};

}  // namespace quillora::testing
