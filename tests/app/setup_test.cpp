/*
 * Runs the whole app set-up against a fake shell and then plays the user: tray clicks, menu picks,
 * focus losses and close requests. The shell's log is the main evidence, since window operations,
 * thread starts and timers all land there in order. Time and threads are driven by hand through a
 * manual clock and runtime, so a test decides when each moves on. The tests that use the tray call
 * set_up() first, because that is what creates it.
 */
#include "app/setup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "app/app.h"
#include "app/app_context.h"
#include "app/tray_icon.h"
#include "setup_support.h"
#include "desktop/key_places.h"
#include "desktop/sim/sim_desktop.h"
#include "support/eventually.h"
#include "support/fake_typing.h"
#include "support/temp_home.h"

namespace quillora::testing {
namespace {

using Lines = std::vector<std::string>;

// The centre is at x 1519 and the bottom edge at y 24, the two values that the panel placement
// starts from.
const TrayIconRect kIconAt1500{.x = 1500, .y = 0, .width = 38, .height = 24};

// Wires the fake shell to the app's own command and window event handlers, so that events sent by
// a test take the real path. The log is cleared at the end of the constructor and holds only what
// a test causes.
class Setup : public ::testing::Test {
 protected:
  Setup() {
    backend.set_command_handler([this](CommandCall& call) { return dispatch_command(app, call); });
    // The hide time lives in parts, which app_setup receives too. Tray click and focus loss have
    // to share this one value, or a click could not tell that the panel has just hidden itself.
    backend.set_window_event_handler([this](Window& window, const WindowEvent& event) {
      return window_event_handler(app, *parts.popover_hidden_at, window, event);
    });
    backend.create_windows(build_app_context());
    backend.set_monitors({Monitor{.width = 1728, .height = 1117}});
    backend.clear_log();
  }

  ShellResult set_up() { return app_setup(app, ShortcutConfig{}, parts); }

  // The defaults describe the one event that toggles the quick panel: a left click at its release.
  void click(const TrayIconRect& rect = kIconAt1500, MouseButton button = MouseButton::Left,
             TrayEventKind kind = TrayEventKind::Click, MouseButtonState state = MouseButtonState::Up) {
    backend.click_tray(kMainTray, TrayEvent{.kind = kind, .button = button, .state = state, .rect = rect});
  }
  void lose_focus(const char* label) { backend.send_window_event(label, {WindowEventKind::Unfocused}); }
  // Dereferences the lookup, so it must not be used for a window that the test has removed.
  FakeWindow& window(const char* label) { return *backend.fake_window(label); }

  TempHome home;
  ManualClock clock;
  FakeBackend backend;
  NotingRuntime runtime{clock, backend};
  FakeTypingIntegration typing;
  SimDesktop desktop{clock};
  std::atomic<bool> auto_fix_on_space{false}, ghost_text_enabled{false}, preserve_chat_slang{false};
  // Declared after all that it is built from. Members are destroyed in reverse order, so the app
  // goes before the shell, runtime and flags it was given.
  App app{AppServices{backend, runtime, typing, desktop, {auto_fix_on_space, ghost_text_enabled, preserve_chat_slang}},
          LoadedShortcuts{}};
  SetupParts parts;
};

TEST_F(Setup, RunsItsStepsInOrder) {
  // A 1440 x 900 logical monitor at scale 2.
  backend.set_monitors({Monitor{.width = 2880, .height = 1800, .scale_factor = 2}});
  // Giving a pre-warm task adds a thread; without one, only the typing tap would be started here
  // and the expected log would need a count of 1.
  parts.prewarm_suggestions = [this] { backend.note("prewarm ran"); };
  ASSERT_TRUE(set_up());

  EXPECT_EQ(without_shortcut_keys(backend.log()), setup_log_on_1440x900(2));
  EXPECT_EQ(backend.registered_shortcuts().size(), 6u);
  EXPECT_EQ(backend.events_named("shortcuts-updated").size(), 1u);
  EXPECT_TRUE(backend.off_main_thread_calls().empty());

  // The threads are the pre-warm, then the typing tap.
  ManualRuntime& threads = runtime.manual();
  ASSERT_EQ(threads.detached_threads(), 2u);
  // Started threads are merely kept by the manual runtime until they are taken. Each is run here
  // on the test's own thread, and taking the first does not shift the index of the second.
  threads.take_detached_thread(0)();
  threads.take_detached_thread(1)();
  EXPECT_EQ(backend.log().back(), "prewarm ran");
  EXPECT_EQ(typing.calls(), Lines{"auto_space_tap_thread"});

  // The update commands are wired in before the web views can call them.
  EXPECT_NE(app.commands().find("check_for_update"), nullptr);
  EXPECT_NE(app.commands().find("install_update"), nullptr);
}

TEST_F(Setup, WhereTheShellCannotGrabTheShortcutsAThreadServesTheShortcutTap) {
  desktop.set_shortcuts_through_tap(true);
  desktop.set_accessibility_trusted(true);
  desktop.open_app();
  ASSERT_TRUE(set_up());
  ManualRuntime& threads = runtime.manual();
  ASSERT_EQ(threads.detached_threads(), 2u) << "the typing tap, then the shortcut tap";
  // The shortcut tap keeps serving until it is stopped, so it needs a real thread; calling it here
  // would block the test.
  std::thread served(threads.take_detached_thread(1));
  // The key may be pressed only once the tap is being served, and the other thread gets there in
  // its own time.
  EXPECT_TRUE(eventually([this] { return desktop.serving_taps() == 1; }));

  desktop.press(key_place_of_code("KeyU")->key_code, kFlagCommand | kFlagShift);
  // Runs the work waiting in the manual runtime, so that the effect of the key press can be read
  // from the typing calls.
  threads.run_until_idle();
  EXPECT_EQ(typing.calls(), Lines{"undo_last_fix"});

  // Stopping has to come before the join, which would otherwise wait for a thread that never ends.
  app.shortcut_tap().stop();
  served.join();
  EXPECT_EQ(desktop.serving_taps(), 0u);
}

TEST_F(Setup, PlacesTheHudAndTheKeyboardOnThePrimaryMonitor) {
  struct Case {
    const char* name;
    std::vector<Monitor> monitors;
    std::size_t primary;
    LogicalPosition hud;
    LogicalPosition keymap;
  };
  // Both windows are centred, and held at the left edge of a monitor that is too narrow. On 1440 x
  // 900 the HUD gets (1440 - 360) / 2 = 540 and the 760 wide keyboard (1440 - 760) / 2 = 340. The
  // keyboard's top is 900 - 252 - 44 = 604, but no less than 40, which a height of 336 gives
  // exactly. The monitor's origin is added last.
  const Case cases[] = {
      {"1440 x 900", {Monitor{.width = 1440, .height = 900}}, 0, {540, 64}, {340, 604}},
      {"narrower than the keyboard, no higher than 336", {Monitor{.width = 700, .height = 336}}, 0, {170, 64}, {0, 40}},
      {"narrower than the HUD", {Monitor{.width = 300, .height = 200}}, 0, {0, 64}, {0, 40}},
      // The primary monitor to the right of and lower than another, at scale 2:
      // logical origin (960, 100), size 1280 x 720.
      {"origin not at (0, 0)",
       {Monitor{.width = 1920, .height = 1080},
        Monitor{.x = 1920, .y = 200, .width = 2560, .height = 1440, .scale_factor = 2}},
       1,
       {960 + 460, 100 + 64},
       {960 + 260, 100 + 424}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new shell and app for each case, so that no position is left over from the case before.
    FakeBackend fresh;
    NotingRuntime fresh_runtime{clock, fresh};
    App fresh_app{
        AppServices{fresh, fresh_runtime, typing, desktop, {auto_fix_on_space, ghost_text_enabled, preserve_chat_slang}},
        LoadedShortcuts{}};
    fresh.create_windows(build_app_context());
    fresh.set_monitors(c.monitors, c.primary);
    ASSERT_TRUE(app_setup(fresh_app, ShortcutConfig{}, parts));
    EXPECT_EQ(fresh.fake_window(kHudWindow)->position(), c.hud);
    EXPECT_EQ(fresh.fake_window(kKeymapWindow)->position(), c.keymap);
  }
}

TEST_F(Setup, WithoutAMonitorOnlyThePlacingIsSkipped) {
  // An empty monitor list and a failing query must end alike: the set-up succeeds and the rest of
  // its steps still run.
  for (const bool queries_fail : {false, true}) {
    SCOPED_TRACE(queries_fail ? "queries fail" : "no monitor");
    FakeBackend fresh;
    NotingRuntime fresh_runtime{clock, fresh};
    App fresh_app{
        AppServices{fresh, fresh_runtime, typing, desktop, {auto_fix_on_space, ghost_text_enabled, preserve_chat_slang}},
        LoadedShortcuts{}};
    fresh.create_windows(build_app_context());
    fresh.set_monitors({});
    if (queries_fail) fresh.fail_monitor_queries("no display");
    ASSERT_TRUE(app_setup(fresh_app, ShortcutConfig{}, parts));

    for (const char* label : {kHudWindow, kKeymapWindow}) {
      EXPECT_TRUE(fresh.fake_window(label)->ignores_cursor_events()) << label;
      // These two positions are worked out from a monitor, so none is set. The glow and suggestion
      // windows below start at fixed places and need no monitor.
      EXPECT_EQ(fresh.fake_window(label)->position(), std::nullopt) << label;
    }
    EXPECT_TRUE(fresh.fake_window(kKeymapWindow)->is_panel());
    EXPECT_EQ(fresh.fake_window(kGlowWindow)->position(), (LogicalPosition{-200, -200}));
    EXPECT_EQ(fresh.fake_window(kSuggestWindow)->position(), (LogicalPosition{-400, -400}));
    EXPECT_NE(fresh.fake_tray(kMainTray), nullptr);
  }
}

TEST_F(Setup, SkipsMissingWindowsAndIgnoresFailedWindowOperations) {
  backend.remove_window(kHudWindow);
  backend.remove_window(kKeymapWindow);
  // The glow window comes before the suggestion window and the tray in the set-up, so finding
  // those two done shows that its failures did not stop the steps after it.
  window(kGlowWindow).fail_operations("gone");
  ASSERT_TRUE(set_up());
  EXPECT_TRUE(window(kSuggestWindow).ignores_cursor_events());
  EXPECT_NE(backend.fake_tray(kMainTray), nullptr);
}

TEST_F(Setup, ATrayOrThreadThatCannotBeMadeFailsTheSetUp) {
  backend.fail_tray_creation("no status notifier");
  EXPECT_EQ(set_up(), std::unexpected(std::string("no status notifier")));

  // The tray still fails as well, but threads are started before the tray is made, so the thread
  // error is the one returned. With a pre-warm task, that thread comes first and its error wins in
  // turn.
  runtime.fail_threads("out of threads");
  EXPECT_EQ(set_up(), std::unexpected(std::string("cannot start the typing tap thread: out of threads")));
  parts.prewarm_suggestions = [] {};
  EXPECT_EQ(set_up(), std::unexpected(std::string("cannot start the suggestion pre-warm thread: out of threads")));
}

TEST_F(Setup, BuildsTheTrayWithItsMenuAndImage) {
  ASSERT_TRUE(set_up());
  const TraySpec& spec = backend.fake_tray(kMainTray)->spec();
  EXPECT_EQ(spec.tooltip, "Quillora");
  // A left click is kept for the quick panel, so it must not open the menu.
  EXPECT_FALSE(spec.menu_on_left_click);
  Lines menu;
  // The ids are what a menu pick is matched by, so they are checked together with the texts.
  for (const TrayMenuItem& item : spec.menu) menu.push_back(item.id + " " + item.text);
  EXPECT_EQ(menu, (Lines{"show เปิด Quillora", "toggle-keymap แสดง/ซ่อน แป้นไทย (Super+Shift+K)", "check-update ตรวจหาอัปเดต…",
                         "quit ออก (Quit)"}));

  // A glyph on a transparent ground that stands out on a light panel and on
  // a dark one alike: enough of its pixels, laid over the panel, differ from
  // it by half the range of brightness or more.
  ASSERT_TRUE(spec.icon);
  EXPECT_EQ(spec.icon->width, 44u);
  EXPECT_EQ(spec.icon->height, 44u);
  ASSERT_EQ(spec.icon->rgba.size(), 44u * 44u * 4u);
  bool opaque = false, transparent = false;
  // Four bytes make a pixel, and the fourth is its alpha.
  for (std::size_t i = 0; i < spec.icon->rgba.size(); i += 4) {
    opaque |= spec.icon->rgba[i + 3] == 255;
    transparent |= spec.icon->rgba[i + 3] == 0;
  }
  EXPECT_TRUE(opaque && transparent);
  // One light panel and one dark one. A single-coloured glyph cannot pass both: opaque white
  // differs from 40 by 215 but from 240 by only 15, and black does well only on the light panel.
  for (const double panel : {240.0, 40.0}) {
    int standing_out = 0;
    for (std::size_t i = 0; i < spec.icon->rgba.size(); i += 4) {
      const double alpha = spec.icon->rgba[i + 3] / 255.0;
      const double grey =
          0.2126 * spec.icon->rgba[i] + 0.7152 * spec.icon->rgba[i + 1] + 0.0722 * spec.icon->rgba[i + 2];
      // Blends the pixel's brightness over the panel by its alpha. A fully transparent pixel
      // leaves the panel as it is, differs by 0 and is never counted.
      if (std::abs(grey * alpha + panel * (1 - alpha) - panel) >= 128) ++standing_out;
    }
    EXPECT_GE(standing_out, 150) << "on a panel of brightness " << panel;
  }
}

TEST(TrayIcon, BytesThatAreNoPngGiveNoImage) {
  EXPECT_TRUE(decode_png_icon(embedded_tray_icon_png()));
  EXPECT_EQ(decode_png_icon(""), std::nullopt);
  EXPECT_EQ(decode_png_icon("\x89PNG\r\n\x1a\n but cut short"), std::nullopt);
  const std::string_view png = embedded_tray_icon_png();
  // Half of a real image has a good start but lacks the rest; it must give no image at all, not
  // the part that could be read.
  EXPECT_EQ(decode_png_icon(png.substr(0, png.size() / 2)), std::nullopt);
}

TEST_F(Setup, TrayMenuItems) {
  ASSERT_TRUE(set_up());
  // Puts events into the same log as the window operations, so that their order can be checked:
  // the main window is shown before the update check is announced.
  backend.on_emit(
      [this](const EmittedEvent& event) { backend.note("emit " + event.name + " " + event.payload_json()); });
  (void)window(kMainWindow).hide();
  backend.clear_log();

  backend.pick_menu_item(kMainTray, "show");
  EXPECT_EQ(backend.log(), (Lines{"main.show()", "main.set_focus()"}));
  EXPECT_TRUE(window(kMainWindow).visible() && window(kMainWindow).focused());

  (void)window(kMainWindow).hide();
  backend.clear_log();
  backend.pick_menu_item(kMainTray, "check-update");
  EXPECT_EQ(backend.log(), (Lines{"main.show()", "main.set_focus()", "emit update-check-requested null"}));

  backend.pick_menu_item(kMainTray, "toggle-keymap");
  EXPECT_EQ(typing.calls(), Lines{"toggle_keymap_visibility"});

  backend.clear_log();
  // An id that no item has is ignored without touching a window.
  backend.pick_menu_item(kMainTray, "no-such-item");
  EXPECT_TRUE(backend.log().empty());

  bool exit_work_done = false;
  app.exit_hooks().add([&] { exit_work_done = true; });
  backend.pick_menu_item(kMainTray, "quit");
  EXPECT_EQ(backend.exit_requests(), std::vector<int>{0});
  // The exit work is the event loop's to run once the request is taken.
  EXPECT_FALSE(exit_work_done);
  EXPECT_EQ(backend.terminated_with(), std::nullopt);
}

TEST_F(Setup, QuitWhenTheLoopCannotTakeTheRequestEndsAtOnceAfterTheExitWork) {
  ASSERT_TRUE(set_up());
  bool exit_work_done = false;
  app.exit_hooks().add([&] { exit_work_done = true; });
  // With the request refused, no event loop will run the exit work. The quit item then has to run
  // the hooks itself and end the process with code 0.
  backend.refuse_exit_requests("loop gone");
  backend.pick_menu_item(kMainTray, "quit");
  EXPECT_TRUE(exit_work_done);
  EXPECT_EQ(backend.terminated_with(), 0);
}

TEST_F(Setup, ClosingTheMainWindowOnlyHidesIt) {
  ASSERT_TRUE(set_up());
  backend.clear_log();
  // The reply keeps the window alive while the handler hides it, which is why the tray can show
  // the same window again at the end.
  EXPECT_EQ(backend.send_window_event(kMainWindow, {WindowEventKind::CloseRequested}), WindowEventReply::PreventClose);
  EXPECT_EQ(backend.log(), Lines{"main.hide()"});
  EXPECT_FALSE(window(kMainWindow).visible());
  EXPECT_TRUE(backend.exit_requests().empty());

  // Other windows' events, and the main window's focus changes, are left alone.
  EXPECT_EQ(backend.send_window_event(kHudWindow, {WindowEventKind::CloseRequested}), WindowEventReply::Proceed);
  lose_focus(kMainWindow);
  EXPECT_EQ(backend.log(), (Lines{"main.hide()", "hud closed"}));

  backend.pick_menu_item(kMainTray, "show");
  EXPECT_TRUE(window(kMainWindow).visible());
}

// The panel is 312 wide and 194 high. It is centred under the icon with a gap of 4, stays 8 away
// from the sides of the icon's monitor, and moves above the icon when there is no room below.
TEST_F(Setup, QuickPanelPlacementOnTheIconsMonitor) {
  ASSERT_TRUE(set_up());
  const Monitor k1728{.width = 1728, .height = 1117};
  const Monitor k1728AtScale2{.width = 3456, .height = 2234, .scale_factor = 2};
  // Spans x 1728 to 3008, so the panel's left edge is at most 3008 - 320 = 2688 here and at least
  // 1736.
  const Monitor kRightOfPrimary{.x = 1728, .width = 1280, .height = 800};
  // Begins where the primary monitor ends. A panel under an icon at y 1093 would start at 1121,
  // already on this monitor, so it has to go above to 895.
  const Monitor kBelowPrimary{.y = 1117, .width = 1920, .height = 1080};
  const std::vector<Monitor> kSideBySide{k1728, kRightOfPrimary};
  const std::vector<Monitor> kStacked{k1728, kBelowPrimary};
  struct Case {
    const char* name;
    std::vector<Monitor> monitors;  // the first is the primary one
    std::optional<Monitor> panel_monitor;  // none: the shell cannot tell
    TrayIconRect icon;
    LogicalPosition expected;
  };
  // For the first case x is 1519 - 156 = 1363 and y is 24 + 4 = 28. An icon at x 50 would give
  // -91, so 8 is used; one at 1700 would give 1559, so 1728 - 320 = 1408 is. Physical icons are
  // divided by the scale first: 3000 / 2 = 1500. At y 895 the panel would end at 923 + 194 = 1117,
  // exactly the monitor's height, which still counts as fitting.
  const Case cases[] = {
      // One monitor, the tray at the top.
      {"top tray: centred under the icon", {k1728}, k1728, kIconAt1500, {1363, 28}},
      {"top tray: kept 8 from the left edge", {k1728}, k1728, {.x = 50, .width = 30, .height = 24}, {8, 28}},
      {"top tray: kept 8 + 312 from the right edge", {k1728}, k1728, {.x = 1700, .width = 30, .height = 24}, {1408, 28}},
      {"top tray: a physical icon on a scale-2 monitor",
       {k1728AtScale2},
       k1728AtScale2,
       {.x = 3000, .y = 0, .width = 76, .height = 48, .physical = true},
       {1363, 28}},
      {"top tray: a logical icon on a scale-2 monitor", {k1728AtScale2}, k1728AtScale2, kIconAt1500, {1363, 28}},
      // One monitor, the tray at the bottom: 194 high, the panel goes above.
      {"bottom tray: above the icon", {k1728}, k1728, {.x = 1500, .y = 1093, .width = 38, .height = 24}, {1363, 895}},
      {"bottom tray: a physical icon on a scale-2 monitor",
       {k1728AtScale2},
       k1728AtScale2,
       {.x = 3000, .y = 2186, .width = 76, .height = 48, .physical = true},
       {1363, 895}},
      {"bottom tray: below while it still fits",
       {k1728},
       k1728,
       {.x = 1500, .y = 895, .width = 38, .height = 24},
       {1363, 923}},
      // Two monitors side by side; the panel was last shown on the other one.
      {"top tray on the right monitor",
       kSideBySide,
       k1728,
       {.x = 2900, .width = 30, .height = 24},
       {1728 + 1280 - 320, 28}},
      {"top tray at the left edge of the right monitor", kSideBySide, k1728, {.x = 1730, .width = 30, .height = 24}, {1736, 28}},
      {"bottom tray on the right monitor",
       kSideBySide,
       k1728,
       {.x = 2000, .y = 776, .width = 30, .height = 24},
       {2000 + 15 - 156, 776 - 4 - 194}},
      {"bottom tray on the primary monitor", kSideBySide, kRightOfPrimary, {.x = 1500, .y = 1093, .width = 38, .height = 24}, {1363, 895}},
      // Two monitors one above the other: never on the monitor below.
      {"bottom tray of the upper monitor", kStacked, kBelowPrimary, {.x = 1500, .y = 1093, .width = 38, .height = 24}, {1363, 895}},
      {"top tray of the lower monitor", kStacked, k1728, {.x = 1500, .y = 1117, .width = 38, .height = 24}, {1363, 1145}},
      {"bottom tray of the lower monitor", kStacked, k1728, {.x = 1500, .y = 2173, .width = 38, .height = 24}, {1363, 1975}},
      // An icon outside every monitor: the panel's, else the primary one.
      {"the panel's monitor when no monitor holds the icon",
       {k1728},
       kRightOfPrimary,
       {.x = 3150, .y = -100, .width = 30, .height = 24},
       {1728 + 1280 - 320, -72}},
      {"the primary monitor when the panel's is unknown",
       {k1728},
       std::nullopt,
       {.x = 1800, .width = 30, .height = 24},
       {1408, 28}},
      {"no monitor: a physical icon unscaled, at most 1120",
       {},
       std::nullopt,
       {.x = 1500, .y = 10, .width = 38, .height = 24, .physical = true},
       {1120, 38}},
      {"no monitor: at least 8", {}, std::nullopt, {.x = 20, .width = 30, .height = 24}, {8, 28}},
  };
  FakeWindow& panel = window(kPopoverWindow);
  // The panel is hidden before each click, because a click on a visible panel closes it. Hiding it
  // directly does not bring in the 250 ms wait, though the clock stands still through the loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)panel.hide();
    backend.set_monitors(c.monitors);
    panel.set_current_monitor(c.panel_monitor);
    click(c.icon);
    EXPECT_EQ(panel.position(), c.expected);
    EXPECT_TRUE(panel.visible() && panel.focused());
  }
}

TEST_F(Setup, QuickPanelOpensAndClosesWhicheverComesFirstOfFocusLossAndClick) {
  ASSERT_TRUE(set_up());
  FakeWindow& panel = window(kPopoverWindow);
  ASSERT_FALSE(panel.visible());

  // The panel hears of its focus loss before the click that caused it.
  click();
  EXPECT_TRUE(panel.visible() && panel.focused());
  clock.advance(std::chrono::milliseconds(2000));
  lose_focus(kPopoverWindow);
  EXPECT_FALSE(panel.visible());
  clock.advance(std::chrono::milliseconds(30));
  // Only 30 ms after the focus loss, this click is taken as the one that caused it. Opening the
  // panel now would make it impossible to close from the tray icon.
  click();
  EXPECT_FALSE(panel.visible());

  // The click comes first; the focus loss follows.
  clock.advance(std::chrono::seconds(5));
  click();
  EXPECT_TRUE(panel.visible());
  click();
  EXPECT_FALSE(panel.visible());
  // A late focus loss finds the panel already hidden and must leave it so.
  lose_focus(kPopoverWindow);
  EXPECT_FALSE(panel.visible());

  // 250 ms after it hid itself, a click opens it again.
  clock.advance(std::chrono::milliseconds(249));
  // One millisecond too early, so the click is dropped. It does not start the wait anew either,
  // since a single millisecond more is enough for the next click.
  click();
  EXPECT_FALSE(panel.visible());
  clock.advance(std::chrono::milliseconds(1));
  click();
  EXPECT_TRUE(panel.visible());
}

TEST_F(Setup, OnlyAReleasedLeftClickTogglesTheQuickPanel) {
  ASSERT_TRUE(set_up());
  backend.clear_log();
  click(kIconAt1500, MouseButton::Right);
  click(kIconAt1500, MouseButton::Middle);
  click(kIconAt1500, MouseButton::Left, TrayEventKind::Click, MouseButtonState::Down);
  // Button and state are the right ones here, left and released, so the kind alone must rule these
  // events out.
  for (const TrayEventKind kind :
       {TrayEventKind::DoubleClick, TrayEventKind::Enter, TrayEventKind::Move, TrayEventKind::Leave}) {
    click(kIconAt1500, MouseButton::Left, kind);
  }
  EXPECT_TRUE(backend.log().empty());
  EXPECT_FALSE(window(kPopoverWindow).visible());

  // Without its window, even the click that would toggle the panel does nothing.
  backend.remove_window(kPopoverWindow);
  click();
  EXPECT_TRUE(backend.log().empty());
}

}  // namespace
}  // namespace quillora::testing
