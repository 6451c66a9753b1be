/*
 * Starts the program through run() on a fake backend, a manual runtime and a simulated desktop,
 * and checks what the start-up registers, shows and logs. A test that needs the running program
 * hands its steps to while_running before calling run(), and ends them with a quit so that run()
 * returns its exit code. Effects are then read from the backend's log, its events and its windows.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "app/app_context.h"
#include "app/keymap_commands.h"
#include "app/setup.h"
#include "desktop/sim/sim_desktop.h"
#include "setup_support.h"
#include "desktop/sim/sim_desktop.h"
#include "support/diag_capture.h"
#include "support/temp_home.h"
#include "typing/typing_flags.h"
#include "typing/typing_service.h"
#include "typing/typing_state.h"

namespace quillora::testing {
namespace {

using Lines = std::vector<std::string>;

// The order of the members matters: runtime keeps to the clock and the backend, and desktop to the
// clock, so those are built first and destroyed last.
class Startup : public ::testing::Test {
 protected:
  Startup() { backend.set_monitors({Monitor{.width = 1440, .height = 900}}); }

  // From the set-up on.
  Lines log_from_setup() const {
    // One copy of the log serves both ends of the search. Without a "setup" entry the result is
    // empty, and the comparison fails.
    const Lines log = backend.log();
    return without_shortcut_keys(Lines(std::find(log.begin(), log.end(), "setup"), log.end()));
  }

  TempHome home;
  ManualClock clock;
  FakeBackend backend;
  NotingRuntime runtime{clock, backend};
  SimDesktop desktop{clock};
};

TEST_F(Startup, RunsTheProgramsPartsInOrderAndQuitsThroughTheTray) {
  backend.while_running([this] {
    // A close request only hides the main window; the program runs on until the tray's "quit".
    EXPECT_EQ(backend.send_window_event(kMainWindow, {WindowEventKind::CloseRequested}),
              WindowEventReply::PreventClose);
    EXPECT_FALSE(backend.fake_window(kMainWindow)->visible());
    backend.pick_menu_item(kMainTray, "show");
    backend.pick_menu_item(kMainTray, "quit");
  });
  EXPECT_EQ(run(backend, runtime, default_startup_parts(desktop)), 0);

  const Lines log = backend.log();
  EXPECT_EQ(Lines(log.begin(), log.begin() + 4),
            (Lines{"set_shortcut_handler", "set_setup_hook", "set_window_event_handler", "set_command_handler"}));
  // The suggestions' pre-warm thread, then the typing tap's.
  Lines expected = setup_log_on_1440x900(2);
  expected.insert(expected.begin(), "setup");
  // The tail follows the callback step by step: the close request gives main.hide(), the tray's
  // "show" gives main.show() and main.set_focus(), and "quit" gives the exit request and the exit
  // with code 0.
  expected.insert(expected.end(), {"main.hide()", "main.show()", "main.set_focus()", "request_exit 0", "exit 0"});
  EXPECT_EQ(log_from_setup(), expected);
  EXPECT_EQ(backend.events_named("shortcuts-updated").size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(home.data_folder() / "shortcuts.json"));
  EXPECT_TRUE(backend.off_main_thread_calls().empty());
}

TEST_F(Startup, TheSetUpPutsTheSavedShortcutsIntoForce) {
  std::filesystem::create_directories(home.data_folder());
  std::ofstream(home.data_folder() / "shortcuts.json") << R"({"fix": "Ctrl+Shift+F"})";
  backend.while_running([this] {
    Lines registered;
    for (const Shortcut& shortcut : backend.registered_shortcuts()) registered.push_back(shortcut_text(shortcut));
    EXPECT_NE(std::find(registered.begin(), registered.end(), "Ctrl+Shift+F"), registered.end());
    // The saved keys replace the default ones for this action; both being registered would leave
    // the old shortcut active.
    EXPECT_EQ(std::find(registered.begin(), registered.end(), "Super+Shift+F"), registered.end());
    backend.call_command("quit_app");
  });
  EXPECT_EQ(run(backend, runtime, default_startup_parts(desktop)), 0);
}

TEST_F(Startup, ATrayThatCannotBeMadeStopsTheProgramWithItsMessage) {
  DiagCapture diag;
  backend.fail_tray_creation("no status notifier host");
  EXPECT_EQ(run(backend, runtime, default_startup_parts(desktop)), 101);
  EXPECT_EQ(diag.lines(), (Lines{"[Quillora] error while running Quillora: no status notifier host\n"}));
}

TEST_F(Startup, ALeftClickOnTheTrayAndTheQuickPanelsFocusLossShareTheirGuard) {
  backend.while_running([this] {
    FakeWindow& panel = *backend.fake_window(kPopoverWindow);
    const TrayEvent left_click{.rect = {.x = 1000, .width = 30, .height = 24}};
    backend.click_tray(kMainTray, left_click);
    EXPECT_TRUE(panel.visible());
    // A click on the tray takes the focus from an open panel before the click itself arrives. The
    // clock stands still between the two, so the click must count as the one that closed the panel
    // and not open it again.
    backend.send_window_event(kPopoverWindow, {WindowEventKind::Unfocused});
    backend.click_tray(kMainTray, left_click);
    EXPECT_FALSE(panel.visible());
    backend.call_command("quit_app");
  });
  EXPECT_EQ(run(backend, runtime, default_startup_parts(desktop)), 0);
}

TEST_F(Startup, TheKeymapShortcutAndTheTrayItemToggleTheFloatingKeyboard) {
  backend.while_running([this] {
    backend.press_shortcut(Shortcut{{.command = true, .shift = true}, "KeyK"}, ShortcutState::Pressed);
    backend.pick_menu_item(kMainTray, "toggle-keymap");
    backend.call_command("quit_app");
  });
  EXPECT_EQ(run(backend, runtime, default_startup_parts(desktop)), 0);
  std::vector<bool> shown;
  for (const EmittedEvent& event : backend.events_named("keymap-state")) shown.push_back(event.payload["visible"]);
  // The shortcut shows the keyboard (true) and the tray item hides it (false), which also leaves
  // the global flag unset for later tests.
  EXPECT_EQ(shown, (std::vector<bool>{true, false}));
  EXPECT_FALSE(KEYMAP_VISIBLE().load());
}

TEST_F(Startup, TheTypingTapRunsOnTheDesktopAndTheShortcutsReachTheFlows) {
  DiagCapture diag;
  // Hides the fixture's desktop, as this one needs the permission and an open application before
  // the program starts.
  SimDesktop desktop(clock);
  desktop.set_accessibility_trusted(true);
  desktop.open_app();
  TypingService typing;
  AUTO_FIX_ON_SPACE().store(true);
  backend.while_running([&] {
    // The suggestions' pre-warm thread comes first, then the typing tap's.
    ASSERT_EQ(runtime.manual().detached_threads(), 2u);
    std::thread tap_thread(runtime.manual().take_detached_thread(1));
    while (desktop.serving_taps() == 0) std::this_thread::yield();
    // No space follows, so the automatic fix has no cause to run and both letters are still in the
    // buffer.
    desktop.type("ab");
    TapState* state = TAP_STATE().load();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->take_word_buffer(), "ab");
    // The watchdog has a thread of its own.
    EXPECT_EQ(runtime.manual().detached_threads(), 3u);

    // The permission goes: the tap comes down and the thread waits; a tap
    // that gets no run loop ends it.
    desktop.set_accessibility_trusted(false);
    desktop.disable_taps(InputEventType::TapDisabledByUserInput);
    // Set before the permission returns; otherwise the waiting thread could put up a working tap
    // and the join below would not end.
    desktop.fail_run_loop_sources(true);
    desktop.set_accessibility_trusted(true);
    tap_thread.join();
    EXPECT_EQ(desktop.serving_taps(), 0u);

    // The bar marks the caret. The tap has ended by now, so this fix comes through the shortcut
    // alone.
    desktop.set_field("กินข่าว|");
    backend.press_shortcut(Shortcut{{.command = true, .shift = true}, "KeyF"}, ShortcutState::Pressed);
    runtime.manual().run_until_idle();
    EXPECT_EQ(desktop.field(), "กินข้าว|");
    EXPECT_EQ(backend.events_named("fix-completed").size(), 1u);
    backend.call_command("quit_app");
  });
  EXPECT_EQ(run(backend, runtime, startup_parts(typing, desktop)), 0);
  // The flag outlives this test's service, so it is put back for the tests that follow.
  AUTO_FIX_ON_SPACE().store(false);
}

}  // namespace
}  // namespace quillora::testing
