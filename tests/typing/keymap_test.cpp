/*
 * Runs the on-screen keyboard's commands through a test application and compares their JSON
 * answers with the "keymap-state" events they emit. Time moves by hand: wait() advances the clock
 * and then runs what has become due, which drives the Shift watcher. Visibility and opacity live
 * in process-wide values, so the fixture puts them back after each test. A separate test covers
 * the shortcut consent, which is a file in the data folder, using temporary homes.
 */
#include "typing/keymap.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "app/app_context.h"
#include "app/consent_commands.h"
#include "app/keymap_commands.h"
#include "base/files.h"
#include "support/temp_home.h"
#include "support/test_app.h"
#include "typing/typing_service.h"

namespace quillora::testing {
namespace {

using std::chrono::milliseconds;

class Keymap : public ::testing::Test {
 protected:
  Keymap() {
    t.desktop.set_accessibility_trusted(true);
    t.desktop.open_app();
  }
  // Both values outlive the fixture. Without this a test that leaves the keyboard shown, or at 35
  // percent, would change the starting state the next one expects.
  ~Keymap() override {
    KEYMAP_VISIBLE().store(false);
    KEYMAP_OPACITY_PERCENT().store(82);
  }

  // Collects the payloads from the start of the test, oldest first, so the sizes compared below
  // are running totals and back() is the latest state.
  std::vector<std::string> keymap_events() const {
    std::vector<std::string> payloads;
    for (const EmittedEvent& event : t.backend.events_named("keymap-state")) payloads.push_back(event.payload_json());
    return payloads;
  }
  void wait(milliseconds duration) {
    t.clock.advance(duration);
    t.runtime.run_until_idle();
  }
  // A missing answer fails the expectation and yields an empty string, so the caller's comparison
  // fails too instead of reading an empty optional.
  std::string answer_value(CommandProbe probe) {
    const auto answer = probe.answer();
    EXPECT_TRUE(answer && answer->kind == CommandAnswer::Kind::Value);
    return answer ? answer->text : "";
  }

  // Must come before the test application, which is constructed with it.
  TypingService typing;
  TestApp t{typing};
};

TEST_F(Keymap, TheStateStartsHiddenAtEightyTwoPercentAndShowsTheShiftKey) {
  EXPECT_EQ(answer_value(t.call("get_keymap_state")), R"({"visible":false,"shifted":false,"opacity":0.82})");
  // Shift is read when the state is asked for: the next answer shows it although the keyboard is
  // hidden and no watcher has been started.
  t.desktop.hold_modifiers(kFlagShift | kFlagCapsLock);
  EXPECT_EQ(answer_value(t.call("get_keymap_state")), R"({"visible":false,"shifted":true,"opacity":0.82})");
}

TEST_F(Keymap, ToggleShowsAndHidesTheWindowWhichTakesClicksOnlyWhileShown) {
  FakeWindow& window = *t.backend.fake_window(kKeymapWindow);
  // Unmapped at start, as on a desktop without a compositor.
  (void)window.hide();
  EXPECT_EQ(answer_value(t.call("toggle_keymap")), "true");
  // The window is looked at after the main loop has been pumped, while the command's answer is
  // already there before it.
  t.backend.pump_main();
  EXPECT_FALSE(window.ignores_cursor_events());
  EXPECT_TRUE(window.visible());
  EXPECT_EQ(answer_value(t.call("toggle_keymap")), "false");
  t.backend.pump_main();
  EXPECT_TRUE(window.ignores_cursor_events());
  EXPECT_FALSE(window.visible());
  EXPECT_EQ(keymap_events(), (std::vector<std::string>{R"({"visible":true,"shifted":false,"opacity":0.82})",
                                                       R"({"visible":false,"shifted":false,"opacity":0.82})"}));

  // Without its window the keyboard still toggles.
  t.backend.remove_window(kKeymapWindow);
  EXPECT_EQ(answer_value(t.call("toggle_keymap")), "true");
}

TEST_F(Keymap, WhileShownEachShiftChangeIsReportedOnceAndHidingEndsTheWatch) {
  t.desktop.hold_modifiers(kFlagShift);
  EXPECT_TRUE(toggle_keymap_visibility(t.app));
  EXPECT_EQ(keymap_events().back(), R"({"visible":true,"shifted":true,"opacity":0.82})");

  wait(milliseconds(40));
  wait(milliseconds(40));
  // Two intervals with Shift still down add nothing to the event sent on showing, because the
  // watcher reports changes and not samples.
  EXPECT_EQ(keymap_events().size(), 1u);

  t.desktop.release_modifiers();
  wait(milliseconds(40));
  EXPECT_EQ(keymap_events().size(), 2u);
  EXPECT_EQ(keymap_events().back(), R"({"visible":true,"shifted":false,"opacity":0.82})");
  t.desktop.hold_modifiers(kFlagShift);
  wait(milliseconds(40));
  t.desktop.release_modifiers();
  wait(milliseconds(40));
  // The total so far: one for showing, then release, press and release. Each change gets its own
  // interval, as two changes between samples could cancel out.
  EXPECT_EQ(keymap_events().size(), 4u);

  EXPECT_FALSE(toggle_keymap_visibility(t.app));
  EXPECT_EQ(keymap_events().back(), R"({"visible":false,"shifted":false,"opacity":0.82})");
  wait(milliseconds(40));  // the watcher's last sample, then it ends
  // No timer left means the watcher did not schedule itself again.
  EXPECT_EQ(t.clock.pending_timers(), 0u);
  t.desktop.hold_modifiers(kFlagShift);
  wait(milliseconds(80));
  // The fifth event is the hiding. Shift held for another 80 ms while hidden adds none.
  EXPECT_EQ(keymap_events().size(), 5u);
}

TEST_F(Keymap, TheOpacityIsClampedStoredInWholePercentAndAnnounced) {
  struct Case {
    Json given;
    const char* answer;
  };
  // Values are held between 0.2 and 1.0 and rounded to whole percent: 0.375 is 37.5 percent and
  // comes back as 0.38, while 0.005 is raised to 0.2. The last row leaves 35 percent stored, which
  // the checks after the loop rely on.
  const Case cases[] = {{0, "0.2"},      {5, "1.0"},         {0.5, "0.5"}, {0.375, "0.38"},
                        {0.005, "0.2"},  {1.7, "1.0"},       {0.35, "0.35"}};
  for (const Case& c : cases) {
    EXPECT_EQ(answer_value(t.call("set_keymap_opacity", {{"opacity", c.given}})), c.answer) << c.given;
    EXPECT_EQ(keymap_events().back(),
              std::string(R"({"visible":false,"shifted":false,"opacity":)") + c.answer + "}");
  }
  EXPECT_EQ(KEYMAP_OPACITY_PERCENT().load(), 35u);
  t.call("toggle_keymap");
  EXPECT_EQ(keymap_events().back(), R"({"visible":true,"shifted":false,"opacity":0.35})");

  // Counted before the bad call, to show that a refused argument neither changes the stored
  // opacity nor announces anything.
  const std::size_t events = keymap_events().size();
  EXPECT_EQ(t.call("set_keymap_opacity", {{"opacity", "x"}}).answer(),
            CommandAnswer::error(
                "invalid args `opacity` for command `set_keymap_opacity`: invalid type: string \"x\", expected f32"));
  EXPECT_EQ(KEYMAP_OPACITY_PERCENT().load(), 35u);
  EXPECT_EQ(keymap_events().size(), events);
}

TEST_F(Keymap, TypedTextReachesTheFocusedField) {
  t.desktop.set_field("ab|");
  EXPECT_EQ(t.call("keymap_type", {{"text", "ก๊"}}).answer(), CommandAnswer::value("null"));
  EXPECT_EQ(t.call("keymap_type", {{"text", ""}}).answer(), CommandAnswer::value("null"));
  EXPECT_EQ(t.desktop.field(), "abก๊|");
  // One down and one up carry both characters of the first text. The empty text succeeded without
  // a key.
  EXPECT_EQ(t.desktop.posted_keys().size(), 2u);

  EXPECT_EQ(t.call("keymap_type").answer(),
            CommandAnswer::error("invalid args `text` for command `keymap_type`: command keymap_type missing required key text"));
  t.desktop.fail_event_creation(true);
  EXPECT_EQ(t.call("keymap_type", {{"text", "a"}}).answer(), CommandAnswer::error("ไม่สามารถสร้าง CGEvent ได้"));
}

TEST(HighShortcutConsent, IsWrittenWholeAndRememberedAcrossStarts) {
  TestApp t;
  {
    TempHome home;
    EXPECT_FALSE(consent_flag_init());
    EXPECT_EQ(t.call("grant_high_shortcut_consent").answer(), CommandAnswer::value("null"));
    EXPECT_EQ(t.call("grant_high_shortcut_consent").answer(), CommandAnswer::value("null"));
    // The same single line after two grants: the file is replaced and not appended to.
    EXPECT_EQ(read_file(home.data_folder() / "high_shortcut_consent"), "granted\n");
    EXPECT_TRUE(HIGH_SHORTCUT_CONSENT().load());
    EXPECT_TRUE(consent_flag_init());
    // Any entry of that name counts, whatever it holds.
    ASSERT_TRUE(write_file_atomically(home.data_folder() / "high_shortcut_consent", ""));
    EXPECT_TRUE(consent_flag_init());
  }
  {
    // The data folder's place is taken by a file: the system's reason.
    TempHome home;
    // Creates just the parent, so that a plain file can be put where the data folder would go.
    // Creating the consent file beneath it then fails with ENOTDIR.
    std::filesystem::create_directories(home.data_folder().parent_path());
    ASSERT_TRUE(write_file_atomically(home.data_folder(), "not a folder"));
    EXPECT_EQ(t.call("grant_high_shortcut_consent").answer(), CommandAnswer::error(system_error_text(ENOTDIR)));
  }
  // Without a home folder the flag reads as not granted, and granting fails with its own text
  // instead of a system error.
  NoHome no_home;
  EXPECT_FALSE(consent_flag_init());
  EXPECT_EQ(t.call("grant_high_shortcut_consent").answer(), CommandAnswer::error("ไม่พบโฟลเดอร์ผู้ใช้"));
}

}  // namespace
}  // namespace quillora::testing
