#include "app/shortcut_tap.h"

#include <gtest/gtest.h>

#include "app/shortcut_commands.h"
#include "app/shortcuts.h"
#include "desktop/key_places.h"
#include "support/temp_home.h"
#include "support/test_app.h"

namespace quillora::testing {
namespace {

using Calls = std::vector<std::string>;

std::uint16_t key_of(std::string_view code) { return key_place_of_code(code)->key_code; }

// The shortcut tap on a desktop that lets no program grab keys, with the
// default shortcuts in force and an application with a field at the front.
class ShortcutTapTest : public ::testing::Test {
 protected:
  ShortcutTapTest() {
    t.desktop.set_accessibility_trusted(true);
    t.desktop.set_shortcuts_through_tap(true);
    t.desktop.open_app();
    t.desktop.set_field("ab|");
    EXPECT_TRUE(apply_shortcuts(t.app, default_shortcuts()));
    // A tap made before the shortcut tap sees only what that one lets through.
    behind_ = t.desktop.create_event_tap(kShortcutTapMask, [this](const InputEvent& event) {
      passed_.push_back(event.type);
      return TapAnswer::Pass;
    });
    EXPECT_NE(t.desktop.attach_to_run_loop(*behind_), nullptr);
    behind_->set_enabled(true);
    EXPECT_TRUE(t.app.shortcut_tap().install());
  }
  // Presses and lets go of the key with what it types, as the user would.
  void press(std::string_view code, std::uint64_t flags, std::u16string text) {
    t.desktop.press(key_of(code), flags, std::move(text));
    t.runtime.run_until_idle();
  }

  TempHome home;
  TestApp t;
  std::unique_ptr<EventTap> behind_;
  std::vector<InputEventType> passed_;
};

TEST_F(ShortcutTapTest, AShortcutRunsItsActionOnceAndItsKeysNeverReachTheField) {
  struct Case {
    const char* name;
    std::string_view code;
    std::uint64_t flags;
    Calls calls;
  };
  const Case cases[] = {
      {"fix", "KeyF", kFlagCommand | kFlagShift, {"shortcut_fix_flow(layout_only=false, mode=none)"}},
      {"undo", "KeyU", kFlagCommand | kFlagShift, {"undo_last_fix"}},
      {"the floating keyboard", "KeyK", kFlagCommand | kFlagShift, {"toggle_keymap_visibility"}},
      {"Caps Lock does not matter", "BracketLeft", kFlagCommand | kFlagShift | kFlagCapsLock,
       {"highlight_previous_word"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = t.typing.calls().size();
    press(c.code, c.flags, u"x");
    const Calls calls = t.typing.calls();
    EXPECT_EQ(Calls(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()), c.calls);
  }
  EXPECT_EQ(t.desktop.field(), "ab|");
  EXPECT_EQ(passed_, std::vector<InputEventType>{}) << "a press or release reached the application";
}

TEST_F(ShortcutTapTest, OtherKeysReachTheField) {
  press("KeyF", kFlagShift, u"F");                      // the shortcut's key without its modifiers
  press("KeyF", kFlagOption | kFlagShift, u"Ï");        // other modifiers
  press("KeyG", kFlagOption, u"©");                     // a key of no shortcut
  t.desktop.type("d");                                  // a key the program has no place for
  EXPECT_EQ(t.desktop.field(), "abFÏ©d|");
  EXPECT_EQ(passed_.size(), 8u) << "presses and releases";
  EXPECT_EQ(t.typing.calls(), Calls{});
}

TEST_F(ShortcutTapTest, AHeldShortcutRunsOnceAndItsReleaseIsKeptFromTheApplicationToo) {
  const auto post = [this](bool down, std::uint64_t flags) {
    ASSERT_TRUE(t.desktop.post_key_event({.key_code = key_of("KeyL"), .down = down, .flags = flags, .text = {}}));
  };
  // Presses without a release between them: the key repeats. The modifiers
  // may go before the key.
  for (int i = 0; i < 3; ++i) post(true, kFlagCommand | kFlagShift);
  post(false, 0);
  t.runtime.run_until_idle();
  EXPECT_EQ(t.typing.calls(), Calls{"shortcut_fix_flow(layout_only=true, mode=none)"});
  EXPECT_EQ(passed_, std::vector<InputEventType>{});
  // A release of the key while no shortcut holds it passes.
  post(false, 0);
  EXPECT_EQ(passed_, std::vector<InputEventType>{InputEventType::KeyUp});
}

// As the input method shows the keys typed before the accessibility bus
// told what the field is: the key reached the application already, and a
// shortcut would act beside what it typed.
TEST_F(ShortcutTapTest, AShortcutsKeyShownAfterItReachedTheApplicationRunsNothing) {
  const InputEvent passed{.type = InputEventType::KeyDown,
                          .key_code = key_of("KeyK"),
                          .flags = kFlagCommand | kFlagShift,
                          .text = u"K",
                          .droppable = false};
  EXPECT_EQ(t.app.shortcut_tap().on_event(passed), TapAnswer::Pass);
  t.runtime.run_until_idle();
  EXPECT_EQ(t.typing.calls(), Calls{});
}

TEST_F(ShortcutTapTest, ATapTheDesktopTurnedOffTurnsItselfBackOn) {
  for (const InputEventType reason : {InputEventType::TapDisabledByTimeout, InputEventType::TapDisabledByUserInput}) {
    t.desktop.disable_taps(reason);
    press("KeyU", kFlagCommand | kFlagShift, u"u");
  }
  EXPECT_EQ(t.typing.calls(), (Calls{"undo_last_fix", "undo_last_fix"}));
  EXPECT_EQ(t.desktop.field(), "ab|");
}

TEST_F(ShortcutTapTest, AShortcutChangedInTheSettingsTakesEffectAtOnce) {
  ASSERT_EQ(t.call("update_shortcuts", Json{{"config", {{"fix", "Alt+J"}}}}).answer()->kind,
            CommandAnswer::Kind::Value);
  press("KeyF", kFlagCommand | kFlagShift, u"f");
  EXPECT_EQ(t.typing.calls(), Calls{}) << "the old shortcut still ran";
  press("KeyJ", kFlagOption, u"∆");
  EXPECT_EQ(t.typing.calls(), Calls{"shortcut_fix_flow(layout_only=false, mode=none)"});
  EXPECT_EQ(t.desktop.field(), "ab|");

  // Back to the defaults: Alt+J types again.
  ASSERT_EQ(t.call("reset_shortcuts").answer()->kind, CommandAnswer::Kind::Value);
  press("KeyJ", kFlagOption, u"∆");
  EXPECT_EQ(t.desktop.field(), "ab∆|");
}

TEST_F(ShortcutTapTest, WhileTheShortcutEditorRecordsAShortcutsKeysReachTheApplication) {
  ASSERT_EQ(t.call("set_shortcut_capture", Json{{"capturing", true}}).answer(), CommandAnswer::value("null"));
  press("KeyF", kFlagCommand | kFlagShift, u"F");
  EXPECT_EQ(t.typing.calls(), Calls{});
  EXPECT_EQ(passed_, (std::vector<InputEventType>{InputEventType::KeyDown, InputEventType::KeyUp}));

  ASSERT_EQ(t.call("set_shortcut_capture", Json{{"capturing", false}}).answer(), CommandAnswer::value("null"));
  press("KeyF", kFlagCommand | kFlagShift, u"F");
  EXPECT_EQ(t.typing.calls(), Calls{"shortcut_fix_flow(layout_only=false, mode=none)"});
  EXPECT_EQ(passed_.size(), 2u) << "the shortcut's keys reached the application";
}

TEST(ShortcutTapStart, OnlyWhereTheDesktopLetsShortcutsThroughTheTapAlone) {
  for (const bool through_tap : {false, true}) {
    SCOPED_TRACE(through_tap);
    TestApp t;
    t.desktop.set_shortcuts_through_tap(through_tap);
    ASSERT_TRUE(start_shortcut_tap(t.app));
    EXPECT_EQ(t.runtime.detached_threads(), through_tap ? 1u : 0u);
  }
}

}  // namespace
}  // namespace quillora::testing
