/*
 * Follows a HUD state to the pill and the tray title, back to idle, and through the showing and
 * hiding of the pill's window. The event for the pill is sent at once, but title and window
 * changes wait in the main thread's queue, so the tests pump it before reading them. The steps
 * that come later run when the test clock is advanced, and decide at that moment whether they
 * still apply.
 */
#include "typing/hud.h"

#include <gtest/gtest.h>

#include "app/app_context.h"
#include "app/setup.h"
#include "support/test_app.h"
#include "typing/typing_state.h"

namespace quillora::testing {
namespace {

using std::chrono::milliseconds;

class Hud : public ::testing::Test {
 protected:
  Hud() {
    TraySpec spec;
    spec.id = kMainTray;
    EXPECT_TRUE(t.backend.create_tray(std::move(spec)));
  }
  // The flag is process-wide and one test leaves it set, which would keep the idle task of a later
  // test from clearing the HUD.
  ~Hud() override { FIX_IN_PROGRESS().store(false); }

  // Needs at least one state to have been sent, as back() on an empty vector is undefined.
  std::string last_hud() const { return t.backend.events_named("hud-state").back().payload_json(); }
  std::optional<std::string> title() {
    t.backend.pump_main();
    return t.backend.fake_tray(kMainTray)->title();
  }

  TestApp t;
};

TEST_F(Hud, EachStateGoesToThePillAndItsMarkToTheTrayTitle) {
  struct Case {
    HudStatus status;
    const char* message;
    std::optional<std::string> title;
    const char* json;
    const char* shown_title;
  };
  // A missing title clears the tray's text, as the idle case shows. The "done" JSON needs the j
  // delimiter because its message ends in )" and would close a plain raw string.
  const Case cases[] = {
      {HudStatus::Loading, "กำลังแก้คำ...", " ⏳ กำลังแก้...", R"({"status":"loading","message":"กำลังแก้คำ..."})",
       " ⏳ กำลังแก้..."},
      {HudStatus::Fixing, "กำลังแก้...", " ⋯", R"({"status":"fixing","message":"กำลังแก้..."})", " ⋯"},
      {HudStatus::Done, "offline (12 ms)", " ✓", R"j({"status":"done","message":"offline (12 ms)"})j", " ✓"},
      {HudStatus::Error, "say \"no\"", " !", R"({"status":"error","message":"say \"no\""})", " !"},
      {HudStatus::Idle, "", std::nullopt, R"({"status":"idle","message":""})", ""},
  };
  for (const Case& c : cases) {
    set_hud_state(t.app, c.status, c.message, c.title);
    EXPECT_EQ(last_hud(), c.json);
    EXPECT_EQ(title(), c.shown_title);
  }
}

TEST_F(Hud, WithoutTheTrayThePillStillHearsOfIt) {
  // A second app without the tray that the fixture creates.
  TestApp bare;
  set_hud_state(bare.app, HudStatus::Done, "x", " ✓");
  bare.backend.pump_main();
  EXPECT_EQ(bare.backend.events_named("hud-state").size(), 1u);
}

TEST_F(Hud, TheIdleTaskClearsTheHudUnlessAFixIsRunningThen) {
  set_hud_state(t.app, HudStatus::Done, "done", " ✓");
  spawn_hud_idle(t.app, milliseconds(1300));
  t.clock.advance(milliseconds(1299));
  t.runtime.run_until_idle();
  EXPECT_EQ(last_hud(), R"({"status":"done","message":"done"})");
  t.clock.advance(milliseconds(1));
  t.runtime.run_until_idle();
  EXPECT_EQ(last_hud(), R"({"status":"idle","message":""})");
  EXPECT_EQ(title(), "");

  set_hud_state(t.app, HudStatus::Loading, "working", " ⏳ กำลังแก้...");
  spawn_hud_idle(t.app, milliseconds(1300));
  // Set after the idle task was queued: what counts is whether a fix runs when the 1300 ms are
  // over, not when they began.
  FIX_IN_PROGRESS().store(true);
  t.clock.advance(milliseconds(1300));
  t.runtime.run_until_idle();
  EXPECT_EQ(last_hud(), R"({"status":"loading","message":"working"})");
  EXPECT_EQ(title(), " ⏳ กำลังแก้...");
}

TEST_F(Hud, ThePillsWindowIsShownWithAStateAndHiddenOnceIdleHasFadedOut) {
  FakeWindow& hud = *t.backend.fake_window(kHudWindow);
  // The order matters: the runtime's due tasks queue their window changes for the main thread, so
  // pumping first would miss them.
  const auto visible_after = [&](milliseconds time) {
    t.clock.advance(time);
    t.runtime.run_until_idle();
    t.backend.pump_main();
    return hud.visible();
  };
  // Starts from a hidden window, so that its being visible below proves that the state showed it.
  ASSERT_TRUE(t.backend.post_to_main([&] { (void)hud.hide(); }));
  t.backend.pump_main();
  set_hud_state(t.app, HudStatus::Fixing, "กำลังแก้...", " ⋯");
  EXPECT_TRUE(visible_after(milliseconds(0)));
  set_hud_state(t.app, HudStatus::Idle, "", "");
  // The hide is due 200 ms after idle: still visible at 199, gone one millisecond later.
  EXPECT_TRUE(visible_after(milliseconds(199))) << "hidden before the pill faded out";
  EXPECT_FALSE(visible_after(milliseconds(1)));
  // A state that comes while the idle pill fades keeps the window.
  set_hud_state(t.app, HudStatus::Done, "offline (2 ms)", " ✓");
  set_hud_state(t.app, HudStatus::Idle, "", "");
  // Comes while the hide queued by idle is still pending; when that falls due it must see the
  // newer state and leave the window.
  set_hud_state(t.app, HudStatus::Error, "ผิดพลาด", " !");
  EXPECT_TRUE(visible_after(milliseconds(200)));
}

TEST_F(Hud, AShortcutErrorGoesToTheBannerAndThePillThenIdleAfterTwoPointThreeSeconds) {
  report_shortcut_error(t.app, "Gemini ตอบช้า", " ! ผิดพลาด");
  EXPECT_EQ(t.backend.events_named("fix-error").at(0).payload_json(), R"("Gemini ตอบช้า")");
  EXPECT_EQ(last_hud(), R"({"status":"error","message":"Gemini ตอบช้า"})");
  EXPECT_EQ(title(), " ! ผิดพลาด");
  t.clock.advance(milliseconds(2299));
  t.runtime.run_until_idle();
  // One state after 2299 ms means that idle has not been sent yet; the next millisecond brings it.
  EXPECT_EQ(t.backend.events_named("hud-state").size(), 1u);
  t.clock.advance(milliseconds(1));
  t.runtime.run_until_idle();
  EXPECT_EQ(last_hud(), R"({"status":"idle","message":""})");
}

}  // namespace
}  // namespace quillora::testing
