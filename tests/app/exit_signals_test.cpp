#include "app/exit_signals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "app/app.h"
#include "app/run.h"
#include "desktop/sim/sim_desktop.h"
#include "runtime/clock.h"
#include "support/fake_backend.h"
#include "support/fake_typing.h"

namespace quillora::testing {
namespace {

bool exit_asked(const FakeBackend& backend) {
  const auto log = backend.log();
  return std::ranges::find(log, "request_exit 0") != log.end();
}

// Runs the program on the fake shell, sends itself the signal while the
// loop runs and ends the process with the loop's exit code. The exit work
// says on standard error that it ran.
[[noreturn]] void run_and_signal(int signal_number) {
  FakeBackend backend;
  ThreadRuntime runtime;
  FakeTypingIntegration typing;
  SimDesktop desktop{real_clock()};
  std::atomic<bool> auto_fix_on_space{false}, ghost_text_enabled{false}, preserve_chat_slang{false};
  backend.while_running([&] {
    ::raise(signal_number);
    // The signal's thread asks for the exit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!exit_asked(backend) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  StartupParts parts{.typing = typing, .desktop = desktop, .flags = {auto_fix_on_space, ghost_text_enabled, preserve_chat_slang}};
  parts.exit_hooks.push_back([] { std::fputs("the exit work ran\n", stderr); });
  parts.started = [](App& app, const AppHandle& handle) {
    if (auto routed = route_exit_signals(app.runtime(), handle); !routed) std::fputs("not routed\n", stderr);
  };
  const int code = run(backend, runtime, std::move(parts));
  std::fflush(nullptr);
  std::_Exit(code);
}

TEST(ExitSignalsDeathTest, EachEndsTheProgramThroughTheExitWorkOfTheTraysQuit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    EXPECT_EXIT(run_and_signal(signal_number), ::testing::ExitedWithCode(0), "the exit work ran");
  }
}

}  // namespace
}  // namespace quillora::testing
