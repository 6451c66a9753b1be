/*
 * Runs the whole application against a fake backend and checks the order of start-up, the exit
 * handling and the exit status. The fixture's parts and the backend write to one log, which gives
 * a single sequence to compare. Each test hands while_running the work to do inside the event
 * loop, and that work ends the loop with quit_app or a restart. The setup part stores the running
 * application for that work to use. One test uses real threads; the others use a manual runtime.
 */
#include "app/run.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

#include "app/app_context.h"
#include "base/files.h"
#include "memory/word_counts.h"
#include "support/diag_capture.h"
#include "support/fake_backend.h"
#include "desktop/sim/sim_desktop.h"
#include "support/fake_typing.h"
#include "support/temp_home.h"

namespace quillora::testing {
namespace {

class Run : public ::testing::Test {
 protected:
  // Every part notes itself on the backend's log, so the test sees one order.
  StartupParts parts() {
    // The functions below capture the fixture, so these parts must not outlive it.
    return StartupParts{
        .typing = typing,
        .desktop = desktop,
        .flags = {auto_fix_on_space, ghost_text_enabled, preserve_chat_slang},
        .load_shortcuts =
            [this] {
              backend.note("load_shortcuts");
              LoadedShortcuts loaded;
              loaded.config.fix = "Ctrl+Alt+F";
              // The handler below looks the shortcut up in the application's state, so a noted
              // press also proves that this map got there.
              loaded.actions[kFix] = ShortcutAction::Fix;
              return loaded;
            },
        .setup =
            [this](App& app, const ShortcutConfig& loaded) -> ShellResult {
              backend.note("setup part given fix=" + loaded.fix);
              // Valid only while run() is under way; the tests use it only inside while_running.
              running_app = &app;
              return {};
            },
        .window_event = [](App&, Window&, const WindowEvent&) { return WindowEventReply::PreventClose; },
        .shortcut_handler =
            [this](App& app, const Shortcut& shortcut, ShortcutState state) {
              // A release also reaches this handler. Without the check for Pressed, one key stroke
              // would be noted twice.
              if (state == ShortcutState::Pressed && app.state().shortcut_action(shortcut) == ShortcutAction::Fix) {
                backend.note("fix pressed");
              }
            },
        .exit_hooks = {[this] { backend.note("exit hook"); }},
    };
  }

  // The same keys as the text Ctrl+Alt+F in the loaded configuration.
  const Shortcut kFix{{.control = true, .option = true}, "KeyF"};
  // The runtime and the desktop are built on this clock, so it has to be declared before them.
  ManualClock clock;
  ManualRuntime runtime{clock};
  FakeBackend backend;
  FakeTypingIntegration typing;
  SimDesktop desktop{clock};
  std::atomic<bool> auto_fix_on_space{false}, ghost_text_enabled{false}, preserve_chat_slang{false};
  App* running_app = nullptr;
};

TEST_F(Run, StartsInOrderAndEndsThroughTheExitHandling) {
  backend.while_running([this] {
    backend.press_shortcut(kFix, ShortcutState::Pressed);
    backend.press_shortcut(kFix, ShortcutState::Released);
    // PreventClose is what the fixture's window_event part returns, so this shows the event
    // passing through the application to that part.
    EXPECT_EQ(backend.send_window_event(kMainWindow, {WindowEventKind::CloseRequested}), WindowEventReply::PreventClose);
    EXPECT_EQ(running_app->state().settings(), default_settings());
    EXPECT_EQ(running_app->state().shortcuts().fix, "Ctrl+Alt+F");
    backend.call_command("quit_app");
  });

  EXPECT_EQ(run(backend, runtime, parts()), 0);
  // Shortcuts are loaded before the build, the windows exist before setup runs, and the exit hook
  // comes between the request to exit and the exit. Only one press is noted for the press and
  // release sent.
  EXPECT_EQ(backend.log(), (std::vector<std::string>{
                               "load_shortcuts",
                               "set_shortcut_handler",
                               "set_setup_hook",
                               "set_window_event_handler",
                               "set_command_handler",
                               "build Quillora 1.0.4",
                               "run",
                               "window main",
                               "window hud",
                               "window keymap",
                               "window glow",
                               "window suggest",
                               "window popover",
                               "setup",
                               "setup part given fix=Ctrl+Alt+F",
                               "fix pressed",
                               "request_exit 0",
                               "exit hook",
                               "exit 0",
                           }));
  EXPECT_TRUE(backend.off_main_thread_calls().empty());
}

// On real threads: a task that holds the application and still runs when
// the loop ends finishes before the application goes; a delayed one is
// dropped with what it holds.
TEST_F(Run, TasksThatHoldTheApplicationEndBeforeItGoes) {
  ThreadRuntime threads;
  std::atomic<bool> running_ended{false};
  // Moved into the delayed task below, which then holds the only owner. The weak pointer expires
  // once that task is destroyed, whether it ran or not.
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> delayed_gone = held;
  backend.while_running([&] {
    std::promise<void> started;
    running_app->runtime().spawn([&] {
      started.set_value();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      // Reads the application's state about 200 ms after the task started, well after the exit was
      // asked for. The flag becomes true only if the state could still be read then.
      running_ended = running_app->state().settings() == default_settings();
    });
    // Not due for 300 ms, so it is still waiting when the loop is told to end.
    running_app->runtime().spawn_after(std::chrono::milliseconds(300),
                                       [&, held = std::move(held)] { running_app->state().settings(); });
    // Makes sure the first task is already running before the exit. Otherwise it might not have
    // started, and the test would prove nothing about running tasks.
    started.get_future().wait();
    backend.call_command("quit_app");
  });
  EXPECT_EQ(run(backend, threads, parts()), 0);
  EXPECT_TRUE(running_ended);
  EXPECT_TRUE(delayed_gone.expired());
}

TEST_F(Run, BuildsTheApplicationFromTheBuiltInConfiguration) {
  backend.while_running([this] { backend.call_command("quit_app"); });
  run(backend, runtime, parts());
  const auto context = backend.built_context();
  ASSERT_TRUE(context);
  EXPECT_EQ(context->product.name, "Quillora");
  EXPECT_EQ(context->product.identifier, "com.dunmarrow.app");
  std::vector<std::string> windows;
  for (const WindowConfig& window : context->windows) {
    // Joins label, address and visibility into one text, so a visible window has no suffix and the
    // popover ends in hidden.
    windows.push_back(window.label + " " + window.url + (window.visible ? "" : " hidden"));
  }
  EXPECT_EQ(windows, (std::vector<std::string>{"main index.html", "hud index.html?view=hud",
                                               "keymap index.html?view=keymap", "glow index.html?view=glow",
                                               "suggest index.html?view=suggest",
                                               "popover index.html?view=popover hidden"}));
}

TEST_F(Run, ARestartRunsTheExitHandlingOnceBeforeTheProgramStartsAgain) {
  backend.while_running([this] { running_app->restart(); });
  EXPECT_EQ(run(backend, runtime, parts()), 0);
  const auto log = backend.log();
  // Only the last three entries matter here; the start-up before them is covered by the first
  // test.
  const std::vector<std::string> tail(log.end() - 3, log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"exit hook", "restart", "exit 0"}));
  // Counted over the whole log, since a hook that also ran earlier would not show in the tail.
  EXPECT_EQ(std::count(log.begin(), log.end(), "exit hook"), 1);
  EXPECT_EQ(backend.restarts(), 1);
}

// Both failures end with status 101 and one line with the same opening, whether the backend could
// not build or the setup part returned an error.
TEST_F(Run, AFailedBuildOrSetUpStopsTheProgram) {
  {
    DiagCapture diag;
    backend.fail_build("no display");
    EXPECT_EQ(run(backend, runtime, parts()), 101);
    EXPECT_EQ(diag.lines(), std::vector<std::string>{"[Quillora] error while running Quillora: no display\n"});
  }
  {
    // The fixture's backend has been told to fail its build, so reaching setup takes another one.
    // The parts still note on the fixture's log, which is not compared here.
    FakeBackend other;
    DiagCapture diag;
    StartupParts failing = parts();
    failing.setup = [](App&, const ShortcutConfig&) -> ShellResult { return std::unexpected(std::string("no tray")); };
    EXPECT_EQ(run(other, runtime, std::move(failing)), 101);
    EXPECT_EQ(diag.lines(), std::vector<std::string>{"[Quillora] error while running Quillora: no tray\n"});
  }
}

// The only test here that creates the process's word counts.
TEST_F(Run, TheExitWritesTheWordCountsChangedSinceTheirLastWrite) {
  // Has to exist before the first word is recorded, so that the counts go to the temporary folder.
  TempHome home;
  const auto file = home.data_folder() / "word_counts.json";
  record_typed_word("ครับ");  // written at once
  record_typed_word("hello");  // within 30 s: waits for the next write
  // The second word is only in memory at this point, which leaves something for the exit to write.
  EXPECT_EQ(read_file(file), R"({"ครับ":1})");

  backend.while_running([this] { backend.call_command("quit_app"); });
  EXPECT_EQ(run(backend, runtime, parts()), 0);
  // The fixture's exit hook only writes a note, so it is run() itself that saves the waiting
  // count.
  EXPECT_EQ(read_word_counts(*read_file(file)).counts, (WordCountMap{{"ครับ", 1}, {"hello", 1}}));
}

TEST_F(Run, PartsNotBuiltYetAreLeftOut) {
  backend.while_running([this] { backend.call_command("quit_app"); });
  // Only the required parts are given. The handlers for shortcuts, setup and window events are
  // then not set at all, so the log starts with the command handler and goes straight to the
  // build.
  EXPECT_EQ(run(backend, runtime, StartupParts{.typing = typing,
                                                .desktop = desktop,
                                                .flags = {auto_fix_on_space, ghost_text_enabled, preserve_chat_slang}}),
            0);
  const auto log = backend.log();
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 2),
            (std::vector<std::string>{"set_command_handler", "build Quillora 1.0.4"}));
}

}  // namespace
}  // namespace quillora::testing
