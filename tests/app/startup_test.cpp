#include "app/startup.h"

#include <gtest/gtest.h>

#include "app/app_context.h"
#include "app/setup.h"
#include "noting_runtime.h"
#include "support/diag_capture.h"
#include "support/temp_home.h"

namespace quillora::testing {
namespace {

using Lines = std::vector<std::string>;

class Startup : public ::testing::Test {
 protected:
  Startup() { backend.set_monitors({Monitor{.width = 1440, .height = 900}}); }

  // From the set-up on, with the keys of the registrations left out: they
  // come in no fixed order.
  Lines log_from_setup() const {
    const Lines log = backend.log();
    Lines lines;
    for (auto line = std::find(log.begin(), log.end(), "setup"); line != log.end(); ++line) {
      lines.push_back(line->starts_with("register_shortcut ") ? "register_shortcut" : *line);
    }
    return lines;
  }

  TempHome home;
  ManualClock clock;
  FakeBackend backend;
  NotingRuntime runtime{clock, backend};
};

TEST_F(Startup, RunsTheProgramsPartsInOrderAndQuitsThroughTheTray) {
  backend.while_running([this] {
    EXPECT_EQ(backend.send_window_event(kMainWindow, {WindowEventKind::CloseRequested}),
              WindowEventReply::PreventClose);
    EXPECT_FALSE(backend.fake_window(kMainWindow)->visible());
    backend.pick_menu_item(kMainTray, "show");
    backend.pick_menu_item(kMainTray, "quit");
  });
  EXPECT_EQ(run(backend, runtime, default_startup_parts()), 0);

  const Lines log = backend.log();
  EXPECT_EQ(Lines(log.begin(), log.begin() + 4),
            (Lines{"set_shortcut_handler", "set_setup_hook", "set_window_event_handler", "set_command_handler"}));
  Lines expected = {"setup", "unregister_all_shortcuts"};
  expected.insert(expected.end(), 6, "register_shortcut");
  expected.insert(expected.end(), {
                                      "start_detached_thread stack=0",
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
                                      "main.hide()",
                                      "main.show()",
                                      "main.set_focus()",
                                      "request_exit 0",
                                      "exit 0",
                                  });
  EXPECT_EQ(log_from_setup(), expected);
  EXPECT_EQ(backend.events_named("shortcuts-updated").size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(home.data_folder() / "shortcuts.json"));
  EXPECT_TRUE(backend.off_main_thread_calls().empty());
}

TEST_F(Startup, ATrayThatCannotBeMadeStopsTheProgramWithItsMessage) {
  DiagCapture diag;
  backend.fail_tray_creation("no status notifier host");
  EXPECT_EQ(run(backend, runtime, default_startup_parts()), 101);
  EXPECT_EQ(diag.lines(), Lines{"[Quillora] error while running Quillora: no status notifier host\n"});
}

TEST_F(Startup, ALeftClickOnTheTrayAndTheQuickPanelsFocusLossShareTheirGuard) {
  backend.while_running([this] {
    FakeWindow& panel = *backend.fake_window(kPopoverWindow);
    const TrayEvent left_click{.rect = {.x = 1000, .width = 30, .height = 24}};
    backend.click_tray(kMainTray, left_click);
    EXPECT_TRUE(panel.visible());
    backend.send_window_event(kPopoverWindow, {WindowEventKind::Unfocused});
    backend.click_tray(kMainTray, left_click);
    EXPECT_FALSE(panel.visible());
    backend.call_command("quit_app");
  });
  EXPECT_EQ(run(backend, runtime, default_startup_parts()), 0);
}

}  // namespace
}  // namespace quillora::testing
