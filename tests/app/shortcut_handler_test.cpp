/*
 * Sends key presses through the fake backend into the shortcut handler and checks which typing
 * action starts, and when. The handler looks the combination up in the app's current map. The text
 * actions become a queued task that the manual runtime must run, while the floating keyboard
 * toggles inside the handler itself.
 */
#include "app/shortcut_handler.h"

#include <gtest/gtest.h>

#include "app/shortcut_commands.h"
#include "app/shortcuts.h"
#include "support/temp_home.h"
#include "support/test_app.h"

namespace quillora::testing {
namespace {

Shortcut cmd_shift(std::string code) { return {{.command = true, .shift = true}, std::move(code)}; }

class ShortcutHandler : public ::testing::Test {
 protected:
  // Uses EXPECT because an ASSERT returns from its function, which a constructor does not allow.
  // Without the applied defaults the map would give the presses no action.
  ShortcutHandler() {
    t.backend.set_shortcut_handler([this](const Shortcut& s, ShortcutState state) { shortcut_handler(t.app, s, state); });
    EXPECT_TRUE(apply_shortcuts(t.app, default_shortcuts()));
  }
  // Sends both halves of a keystroke, so an action that also started on release would show up
  // twice.
  void press_and_release(const Shortcut& shortcut) {
    t.backend.press_shortcut(shortcut, ShortcutState::Pressed);
    t.backend.press_shortcut(shortcut, ShortcutState::Released);
  }

  TempHome home;
  TestApp t;
};

TEST_F(ShortcutHandler, EachPressStartsItsActionOnce) {
  // Cmd+Shift+K is missing because it queues no task, and the check for one queued task would
  // fail.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"KeyF", "shortcut_fix_flow(layout_only=false, mode=none)"},
      {"KeyM", "shortcut_fix_flow(layout_only=false, mode=gemini_api)"},
      {"KeyL", "shortcut_fix_flow(layout_only=true, mode=none)"},
      {"BracketLeft", "highlight_previous_word"},
      {"KeyU", "undo_last_fix"},
  };
  std::vector<std::string> expected;
  for (const auto& [code, flow] : cases) {
    press_and_release(cmd_shift(code));
    // A detached task, not run on the shortcut service's thread.
    EXPECT_EQ(t.runtime.queued(), 1u) << code;
    EXPECT_EQ(t.typing.calls(), expected) << code;
    EXPECT_EQ(t.runtime.run_until_idle(), 1u) << code;
    expected.push_back(flow);
    EXPECT_EQ(t.typing.calls(), expected) << code;
  }
}

TEST_F(ShortcutHandler, TheFloatingKeyboardTogglesAtOnce) {
  press_and_release(cmd_shift("KeyK"));
  press_and_release(cmd_shift("KeyK"));
  EXPECT_EQ(t.runtime.queued(), 0u);
  EXPECT_EQ(t.typing.calls(), (std::vector<std::string>{"toggle_keymap_visibility", "toggle_keymap_visibility"}));
}

TEST_F(ShortcutHandler, ReleasesAndUnknownShortcutsDoNothing) {
  t.backend.press_shortcut(cmd_shift("KeyF"), ShortcutState::Released);
  press_and_release(cmd_shift("KeyG"));
  // Modifiers must match exactly: Cmd+F is not Cmd+Shift+F.
  press_and_release({{.command = true}, "KeyF"});
  EXPECT_EQ(t.runtime.run_until_idle(), 0u);
  EXPECT_TRUE(t.typing.calls().empty());
}

TEST_F(ShortcutHandler, APressUsesTheMapInForce) {
  ShortcutConfig moved = default_shortcuts();
  moved.undo = "Ctrl+Z";
  ASSERT_TRUE(apply_shortcuts(t.app, moved));
  // Two presses but one expected call: the old combination no longer maps to undo, and Ctrl+Z
  // does.
  press_and_release(cmd_shift("KeyU"));
  press_and_release({{.control = true}, "KeyZ"});
  t.runtime.run_until_idle();
  EXPECT_EQ(t.typing.calls(), std::vector<std::string>{"undo_last_fix"});
}

}  // namespace
}  // namespace quillora::testing
