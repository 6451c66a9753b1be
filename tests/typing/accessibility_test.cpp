/*
 * Drives the accessibility readers against a simulated desktop, where a field is written as text
 * with | for the caret or [ ] around the selection. The tests set the kind of application, the
 * field's text and its frame, then compare what the readers give back: text before the caret,
 * selection length, screen bounds, or nothing. The fixture grants trust up front, and the tests
 * about missing trust take it away again. Time is the simulated clock's, so time-outs and the
 * HUD's return to idle are checked against that.
 */
#include "typing/accessibility.h"

#include <gtest/gtest.h>

#include "app/app_context.h"
#include "support/diag_capture.h"
#include "support/test_app.h"

namespace quillora::testing {
namespace {

using std::chrono::milliseconds;

class Accessibility : public ::testing::Test {
 protected:
  Accessibility() { desktop.set_accessibility_trusted(true); }

  TestApp t;
  // Bound to t's desktop, so t has to stay declared first: members are initialised in the order of
  // declaration.
  SimDesktop& desktop = t.desktop;
};

// Reads twice because NoTreeUntilManual gives nothing at first and the text afterwards; the second
// read also shows whether the request is repeated.
TEST_F(Accessibility, EachKindOfApplicationIsReadAsFarAsItLets) {
  struct Case {
    SimAxMode mode;
    std::optional<std::string> first, second;
    int tree_requests;
    bool logged;
  };
  const Case cases[] = {
      {SimAxMode::Full, "hello", "hello", 0, false},
      {SimAxMode::ThroughApplicationOnly, "hello", "hello", 0, false},
      // Asked once to build its tree; found on the next read.
      {SimAxMode::NoTreeUntilManual, std::nullopt, "hello", 1, true},
      // Asked once, refused, never asked again.
      {SimAxMode::NoTree, std::nullopt, std::nullopt, 1, false},
      {SimAxMode::SecureField, std::nullopt, std::nullopt, 0, false},
  };
  for (const Case& c : cases) {
    // A new capture and a new application per case keep one case's log lines and request count out
    // of the next.
    DiagCapture diag;
    const std::int32_t pid = desktop.open_app(c.mode);
    desktop.set_field("hello|");
    EXPECT_EQ(text_before_caret(desktop, 10), c.first) << pid;
    EXPECT_EQ(text_before_caret(desktop, 10), c.second) << pid;
    EXPECT_EQ(desktop.manual_accessibility_requests(pid), c.tree_requests) << pid;
    const std::vector<std::string> expected_log =
        c.logged ? std::vector<std::string>{"[Quillora] asked app " + std::to_string(pid) +
                                            " to turn on its accessibility tree\n"}
                 : std::vector<std::string>{};
    EXPECT_EQ(diag.lines(), expected_log) << pid;
  }
}

TEST_F(Accessibility, AHungApplicationCostsTheReadsTimeOutAndGivesNothing) {
  const std::int32_t pid = desktop.open_app(SimAxMode::Hung);
  desktop.set_field("hello|");
  const TimePoint start = t.clock.now();
  EXPECT_EQ(selection_length_job(desktop), std::nullopt);
  // The selection read waits up to 0.2 s, the bounds read below up to 0.25 s.
  EXPECT_EQ(desktop.last_messaging_timeout(pid), 0.2F);
  // The hung call moves the simulated clock on by at least its time-out.
  EXPECT_GE(t.clock.now() - start, milliseconds(200));
  EXPECT_EQ(caret_bounds(desktop, 1, 0), std::nullopt);
  EXPECT_EQ(desktop.last_messaging_timeout(pid), 0.25F);
}

TEST_F(Accessibility, NothingIsReadWithoutTrustOrAFrontmostApplication) {
  desktop.open_app(SimAxMode::ThroughApplicationOnly);
  desktop.set_field("ab|");
  // A plain caret is a selection of length 0, which is not the same as no answer. This read also
  // proves the field readable before the pid is changed.
  EXPECT_EQ(selection_length_job(desktop), 0);
  for (const std::int32_t pid : {0, -1}) {
    desktop.set_frontmost_pid(pid);
    EXPECT_EQ(selection_length_job(desktop), std::nullopt);
  }
  // A readable application is in front again, so the missing trust alone accounts for the null
  // element.
  desktop.open_app();
  desktop.set_accessibility_trusted(false);
  EXPECT_EQ(focused_element(desktop, 0.2F), nullptr);
}

TEST_F(Accessibility, TheTextBeforeTheCaretEndsAtTheSelectionsStart) {
  desktop.open_app();
  desktop.set_field("|abc");
  // With nothing before the caret the answer is no value, not an empty string.
  EXPECT_EQ(text_before_caret(desktop, 5), std::nullopt);
  desktop.set_field("ab|c");
  EXPECT_EQ(text_before_caret(desktop, 50), "ab");
  desktop.set_field("0123456789[abcde]fgh");
  // The selection covers units 10 to 14, so the three before it are units 7 to 9.
  EXPECT_EQ(text_before_caret(desktop, 3), "789");
  EXPECT_EQ(selection_length_job(desktop), 5);
  EXPECT_EQ(read_recent_context_job(desktop), "0123456789");
  EXPECT_EQ(read_context_job(desktop), "0123456789");
}

TEST_F(Accessibility, CaretBoundsMeasureTheUnitsThatEndBeforeTheSelectionsEnd) {
  desktop.open_app();
  desktop.set_field("0123456789[abcde]fgh");
  desktop.set_field_frame({100, 200, 400, 24});
  // Units 12 to 15, each 8 points wide in the simulated field.
  EXPECT_EQ(caret_bounds(desktop, 3, 0), (ScreenRect{100 + 12 * 8, 200, 3 * 8, 24}));
  // The third argument steps back from the selection's end: 15 - 5 = 10, and the two units before
  // that are 8 and 9, so x is 100 + 64 = 164.
  EXPECT_EQ(caret_bounds(desktop, 2, 5), (ScreenRect{100 + 8 * 8, 200, 2 * 8, 24}));
  EXPECT_EQ(caret_bounds(desktop, 0, 0), std::nullopt);
  EXPECT_EQ(caret_bounds(desktop, 10, 6), std::nullopt);  // starts before the text
}

TEST_F(Accessibility, BoundsNoLineOfTextCanHaveAreRefused) {
  desktop.open_app();
  desktop.set_field("abc|");
  struct Case {
    double width, height;
    bool accepted;
  };
  // A width of 2 still passes and 3000 is refused; a height of 4 passes and 400 is refused. NaN
  // compares false with every number, so a check that lists what to refuse would let it through.
  const Case cases[] = {{2, 4, true},      {1.5, 20, false}, {3000, 20, false}, {2999, 399, true},
                        {10, 3.9, false}, {10, 400, false}, {NAN, 20, false}};
  for (const Case& c : cases) {
    desktop.set_text_bounds({-50, -50, c.width, c.height});  // the position plays no part
    EXPECT_EQ(caret_bounds(desktop, 1, 0).has_value(), c.accepted) << c.width << " x " << c.height;
  }
}

TEST_F(Accessibility, TheAnchorIsMeasuredOrElseEstimatedFromTheLinesCharacters) {
  desktop.open_app();
  desktop.set_field("hello|");
  desktop.set_field_frame({100, 200, 200, 30});
  EXPECT_EQ(suggestion_anchor_bounds(desktop, 2),
            (AnchorBounds{AnchorBounds::Kind::Exact, ScreenRect{100 + 3 * 8, 200, 2 * 8, 30}}));

  desktop.set_text_bounds({0, 0, 1, 1});  // the application answers nonsense
  // h e l l o: 0.55 + 0.55 + 0.3 + 0.3 + 0.55 = 2.25 characters of 0.65 x 30.
  EXPECT_EQ(suggestion_anchor_bounds(desktop, 2),
            (AnchorBounds{AnchorBounds::Kind::Estimated, ScreenRect{100, 200, 43.875, 30}}));

  desktop.set_field("first line\nกี่|");  // Thai letters 0.6, marks 0
  desktop.set_field_frame({100, 200, 200, 40});
  // Only the last line counts: one letter of 0.6 and two marks of 0. The character size at this
  // height is 15, not 0.65 x 40 = 26, which makes the width 9.
  EXPECT_EQ(suggestion_anchor_bounds(desktop, 2)->rect.width, 15 * 0.6);
  desktop.set_field("line\n|");
  EXPECT_EQ(suggestion_anchor_bounds(desktop, 2)->rect.width, 0);
  desktop.set_field("|");
  EXPECT_EQ(suggestion_anchor_bounds(desktop, 2)->rect.width, 0);
  desktop.set_field(std::string(100, 'w') + "|");
  EXPECT_EQ(suggestion_anchor_bounds(desktop, 2)->rect.width, 200);  // never wider than the field

  // The text bounds are still the refused 1 x 1, so the estimate is the last resort here. Each
  // frame is out of range in one dimension and keeps the other at 200 or 30, which were accepted
  // above.
  for (const ScreenRect frame : {ScreenRect{0, 0, 19, 30}, ScreenRect{0, 0, 200, 9}, ScreenRect{0, 0, 200, 1500},
                                 ScreenRect{0, 0, 4000, 30}}) {
    desktop.set_field_frame(frame);
    EXPECT_EQ(suggestion_anchor_bounds(desktop, 2), std::nullopt) << frame.width << " x " << frame.height;
  }
}

TEST_F(Accessibility, WithoutTrustTheFlowIsToldAndTheUserShownWhy) {
  desktop.set_accessibility_trusted(false);
  EXPECT_FALSE(ensure_accessibility(t.app, true));
  EXPECT_EQ(t.backend.events_named("fix-error").at(0).payload_json(),
            R"("Accessibility ของเดสก์ท็อปยังปิดอยู่ — กรุณากดปุ่ม 'เปิด Accessibility' ในแอป Quillora")");
  EXPECT_EQ(t.backend.events_named("hud-state").at(0).payload_json(),
            R"({"status":"error","message":"ต้องเปิด Accessibility"})");
  // The window calls are looked at once the main thread's queue has run; the two events above are
  // there without it.
  t.backend.pump_main();
  EXPECT_EQ(t.backend.log(), (std::vector<std::string>{"hud.show()", "main.show()", "main.set_focus()"}));
  // The error stays on the HUD until a delayed task sets it to idle, which has run by 2.2 s.
  t.clock.advance(milliseconds(2200));
  t.runtime.run_until_idle();
  EXPECT_EQ(t.backend.events_named("hud-state").back().payload_json(), R"({"status":"idle","message":""})");

  // The undo does not bring the window forward.
  t.backend.clear_log();
  EXPECT_FALSE(ensure_accessibility(t.app, false));
  t.backend.pump_main();
  EXPECT_EQ(t.backend.log(), (std::vector<std::string>{"hud.show()"}));
  // The refusal is still reported, as a second event.
  EXPECT_EQ(t.backend.events_named("fix-error").size(), 2u);

  desktop.set_accessibility_trusted(true);
  EXPECT_TRUE(ensure_accessibility(t.app, true));
  EXPECT_EQ(t.backend.events_named("fix-error").size(), 2u);
}

}  // namespace
}  // namespace quillora::testing
