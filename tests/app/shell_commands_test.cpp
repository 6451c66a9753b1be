/*
 * Runs shell commands by name through TestApp and checks both the JSON answer and what reached the
 * fake backend or the simulated desktop: exit requests, window operations in order, accessibility
 * prompts. A command with nothing to report answers the JSON text null. Every test gets a fresh
 * TestApp, so logs and counters start anew, and the accessibility tests share theirs through a
 * fixture.
 */
#include <gtest/gtest.h>

#include "app/app_context.h"
#include "app/setup.h"
#include "desktop/sim/sim_desktop.h"
#include "support/test_app.h"

namespace quillora::testing {
namespace {

TEST(QuitApp, AsksTheEventLoopToEndWithStatusZero) {
  TestApp t;
  int exit_hook_runs = 0;
  t.app.exit_hooks().add([&] { ++exit_hook_runs; });

  EXPECT_EQ(t.call("quit_app").answer(), CommandAnswer::value("null"));
  EXPECT_EQ(t.backend.exit_requests(), std::vector<int>{0});
  // An empty optional differs from a status of 0 here: the process was not ended directly, the
  // loop was asked to end instead.
  EXPECT_EQ(t.backend.terminated_with(), std::nullopt);
  EXPECT_EQ(exit_hook_runs, 0);  // they run when the loop has ended
}

TEST(QuitApp, WhenTheLoopCannotTakeTheRequestTheExitWorkStillRuns) {
  TestApp t;
  std::vector<std::string> order;
  t.app.exit_hooks().add([&] { order.push_back("exit hook"); });
  // With the request refused, no loop end will come to run the hooks. The command must then run
  // them itself and terminate with status 0.
  t.backend.refuse_exit_requests("event loop closed");

  t.call("quit_app");
  EXPECT_EQ(order, std::vector<std::string>{"exit hook"});
  EXPECT_EQ(t.backend.terminated_with(), 0);
}

TEST(ShowMainWindow, HidesTheQuickPanelThenShowsAndFocusesTheMainWindow) {
  TestApp t;
  EXPECT_EQ(t.call("show_main_window").answer(), CommandAnswer::value("null"));
  // The whole log is compared, so the order counts and an extra window operation would fail the
  // test.
  EXPECT_EQ(t.backend.log(), (std::vector<std::string>{"popover.hide()", "main.show()", "main.set_focus()"}));
  EXPECT_TRUE(t.backend.fake_window(kMainWindow)->focused());
}

TEST(ShowMainWindow, MissingOrFailingWindowsAreSkipped) {
  TestApp t;
  t.backend.remove_window(kPopoverWindow);
  // The failing show() does not stop set_focus() from being tried, and the removed quick panel
  // leaves no hide line. The answer stays null in spite of both.
  t.backend.fake_window(kMainWindow)->fail_operations("window gone");
  EXPECT_EQ(t.call("show_main_window").answer(), CommandAnswer::value("null"));
  EXPECT_EQ(t.backend.log(), (std::vector<std::string>{"main.show()", "main.set_focus()"}));
}

// Without a tray its menu and the quick panel are out of reach, and the main
// window says so; before the tray exists there is nothing to say.
TEST(TrayShown, AnswersWhetherTheDesktopShowsTheTrayIcon) {
  TestApp t;
  EXPECT_EQ(t.call("tray_shown").answer(), CommandAnswer::value("true"));
  TraySpec spec;
  spec.id = kMainTray;
  ASSERT_TRUE(t.backend.create_tray(std::move(spec)));
  EXPECT_EQ(t.call("tray_shown").answer(), CommandAnswer::value("true"));
  // The answer turns false when a tray exists but is not displayed. No tray at all, as at the
  // first call, answers true.
  t.backend.fake_tray(kMainTray)->set_shown_by_desktop(false);
  EXPECT_EQ(t.call("tray_shown").answer(), CommandAnswer::value("false"));
}

class AccessibilityCommands : public ::testing::Test {
 protected:
  TestApp t;
};

TEST_F(AccessibilityCommands, CheckAnswersTheTrustWithoutPrompting) {
  // A baseline rather than an assumed zero, so prompts shown during construction would not upset
  // the comparison.
  const int prompts = t.desktop.accessibility_prompts_shown();
  EXPECT_EQ(t.call("check_accessibility").answer(), CommandAnswer::value("false"));
  t.desktop.set_accessibility_trusted(true);
  EXPECT_EQ(t.call("check_accessibility").answer(), CommandAnswer::value("true"));
  EXPECT_EQ(t.desktop.accessibility_prompts_shown(), prompts);
  // The Accessibility settings are this desktop's way: no note of its own.
  EXPECT_EQ(t.call("typing_help_off_note").answer(), CommandAnswer::value("null"));
}

TEST_F(AccessibilityCommands, OpeningTheSettingsPromptsAndReportsThatThePaneCannotOpenHere) {
  const std::string error = std::string("เปิด Accessibility ของเดสก์ท็อปไม่ได้: ") + std::string(kNoSettingsPaneReason);
  const int prompts = t.desktop.accessibility_prompts_shown();

  EXPECT_EQ(t.call("open_accessibility_settings").answer(), CommandAnswer::error(error));
  // The prompt is counted although the command answered an error: prompting does not depend on the
  // pane opening.
  EXPECT_EQ(t.desktop.accessibility_prompts_shown(), prompts + 1);

  // Once trusted there is no prompt; the pane is still asked for.
  t.desktop.set_accessibility_trusted(true);
  EXPECT_EQ(t.call("open_accessibility_settings").answer(), CommandAnswer::error(error));
  EXPECT_EQ(t.desktop.accessibility_prompts_shown(), prompts + 1);
}

}  // namespace
}  // namespace quillora::testing
