/*
 * Drives the simulated desktop with keys, taps, clipboard calls and a hand-moved clock, and reads
 * the field back as marked text: | is the caret, [ ] the selection. The first test pins that
 * notation, because the later ones state what they expect in it. The fixture's desktop takes its
 * time from the clock, so a held modifier or a late copy changes state when a test advances it.
 * Taps see a key before the field does and may drop it.
 */
#include "desktop/sim/sim_desktop.h"

#include <gtest/gtest.h>

namespace quillora {
namespace {

TEST(SimField, TheNotationReadsBackAsWritten) {
  for (const char* marked : {"abc|", "|", "ab [cd] ef", "[ก่อน]", "a😀|b", "line\n[two]"}) {
    auto field = parse_sim_field(marked);
    ASSERT_TRUE(field) << marked;
    EXPECT_EQ(format_sim_field(*field), marked);
  }
  // The brackets are not part of the text: three characters precede the opening one, so the anchor
  // is 3, and the two inside put the focus at 5.
  auto field = parse_sim_field("ab [cd]");
  EXPECT_EQ(field->text, u"ab cd");
  EXPECT_EQ(field->anchor, 3u);
  EXPECT_EQ(field->focus, 5u);
  // Refused in turn: no caret, two carets, an unclosed selection, a reversed one, and a caret
  // beside a selection.
  for (const char* wrong : {"abc", "a|b|", "[ab", "a]b[", "a|[b]"}) EXPECT_FALSE(parse_sim_field(wrong)) << wrong;
}

class SimDesktopTest : public ::testing::Test {
 protected:
  SimDesktopTest() {
    // Without this trust create_event_tap returns null, and install_tap would dereference it.
    desktop.set_accessibility_trusted(true);
    desktop.open_app();
  }

  // A tap installed as the program installs it, answering with `answer`.
  std::unique_ptr<EventTap> install_tap(std::function<TapAnswer(const InputEvent&)> answer) {
    auto tap = desktop.create_event_tap(event_mask_of(InputEventType::KeyDown), std::move(answer));
    loops.push_back(desktop.attach_to_run_loop(*tap));
    tap->set_enabled(true);
    return tap;
  }

  // Declared before the desktop because members are initialised in this order and the desktop is
  // built from the clock.
  ManualClock clock;
  SimDesktop desktop{clock};
  std::vector<std::shared_ptr<TapRunLoop>> loops;
};

TEST_F(SimDesktopTest, ArrowsMoveByCaretUnitsWithTheThaiMarksOnTheirCharacter) {
  // ก + ี + ่ is one unit; น + ้ then ำ are two; an astral character is one.
  desktop.set_field("xกี่น้ำ😀|");
  desktop.press(keys::kLeft, kFlagShift);
  EXPECT_EQ(desktop.field(), "xกี่น้ำ[😀]");
  desktop.press(keys::kLeft, kFlagShift);
  EXPECT_EQ(desktop.field(), "xกี่น้[ำ😀]");
  desktop.press(keys::kLeft, kFlagShift);
  EXPECT_EQ(desktop.field(), "xกี่[น้ำ😀]");
  desktop.press(keys::kLeft, kFlagShift);
  EXPECT_EQ(desktop.field(), "x[กี่น้ำ😀]");
  // With a selection, a plain Left collapses it to its start and moves no further, so the caret
  // stays after x.
  desktop.press(keys::kLeft);
  EXPECT_EQ(desktop.field(), "x|กี่น้ำ😀");
  desktop.press(keys::kRight);
  EXPECT_EQ(desktop.field(), "xกี่|น้ำ😀");
}

TEST_F(SimDesktopTest, KeysEditTheFieldAsATextFieldDoes) {
  desktop.type("hello world");
  EXPECT_EQ(desktop.field(), "hello world|");
  desktop.press(keys::kDelete);
  desktop.press(keys::kLeft, kFlagCommand | kFlagShift);
  EXPECT_EQ(desktop.field(), "[hello worl]");
  desktop.press(keys::kC, kFlagCommand);
  EXPECT_EQ(desktop.clipboard(), "hello worl");
  // Right drops the selection and leaves the caret at its end, so the new line is added after the
  // text instead of replacing it.
  desktop.press(keys::kRight);
  desktop.type("\nok");
  desktop.press(keys::kLeft, kFlagCommand | kFlagShift);
  EXPECT_EQ(desktop.field(), "hello worl\n[ok]");
  desktop.press(keys::kV, kFlagCommand);
  EXPECT_EQ(desktop.field(), "hello worl\nhello worl|");
  desktop.press(keys::kA, kFlagCommand);
  desktop.type("ใหม่");
  EXPECT_EQ(desktop.field(), "ใหม่|");
}

TEST_F(SimDesktopTest, EveryEventPassesTheTapsFirstAndADroppedOneNeverArrives) {
  std::vector<std::u16string> seen;
  auto tap = install_tap([&](const InputEvent& event) {
    seen.push_back(event.text);
    return event.text == u"x" || event.key_code == keys::kSpace ? TapAnswer::Drop : TapAnswer::Pass;
  });
  // Both x and the Space are answered with Drop, but only x comes on a declared key: "ax b" leaves
  // "a b", and the posted c makes it "a bc".
  tap->set_droppable_keys({SimDesktop::kTextKey});
  desktop.type("ax b");  // the Space was not declared droppable: it arrives
  ASSERT_TRUE(desktop.post_key_event(KeyEvent{.key_code = SimDesktop::kTextKey, .down = true, .flags = 0, .text = u"c"}));
  EXPECT_EQ(seen, (std::vector<std::u16string>{u"a", u"x", u" ", u"b", u"c"}));
  EXPECT_EQ(desktop.field(), "a bc|");

  // A disabled or invalidated tap sees nothing.
  tap->set_enabled(false);
  desktop.type("d");
  // Enabled again first, so that it is the invalidation, not the earlier disabling, that hides e
  // from the tap.
  tap->set_enabled(true);
  tap->invalidate();
  desktop.type("e");
  EXPECT_EQ(seen.size(), 5u);
  EXPECT_EQ(desktop.field(), "a bcde|");
}

TEST_F(SimDesktopTest, TheUsersKeysCarryTheHeldModifiersAndPostedOnesOnlyTheirOwn) {
  std::vector<std::uint64_t> flags;
  auto tap = install_tap([&](const InputEvent& event) {
    flags.push_back(event.flags);
    return TapAnswer::Pass;
  });
  desktop.hold_modifiers(kFlagShift, std::chrono::milliseconds(100));
  desktop.type("A");
  // Posted while Shift is still held, yet the tap must see flags of 0.
  desktop.post_key_event(KeyEvent{.key_code = keys::kLeft, .down = true, .flags = 0, .text = {}});
  EXPECT_EQ(desktop.modifier_flags(), kFlagShift);
  clock.advance(std::chrono::milliseconds(100));
  EXPECT_EQ(desktop.modifier_flags(), 0u);
  EXPECT_EQ(flags, (std::vector<std::uint64_t>{kFlagShift, 0}));
}

TEST_F(SimDesktopTest, TapsNeedTheTrustAndALoop) {
  desktop.fail_run_loop_sources(true);
  auto tap = desktop.create_event_tap(event_mask_of(InputEventType::KeyDown), [](const InputEvent&) { return TapAnswer::Pass; });
  ASSERT_TRUE(tap);
  // A tap can be created and still get no loop: the failure shows here as null, not at creation.
  EXPECT_EQ(desktop.attach_to_run_loop(*tap), nullptr);
  desktop.set_accessibility_trusted(false);
  EXPECT_EQ(desktop.create_event_tap(0, [](const InputEvent&) { return TapAnswer::Pass; }), nullptr);
}

TEST_F(SimDesktopTest, DisablingTellsTheTapWhichMayTurnItselfBackOn) {
  // The callback is built before the tap exists, so it reaches the tap through this pointer, which
  // must be set before disable_taps runs it.
  EventTap* self = nullptr;
  std::vector<InputEventType> types;
  auto tap = install_tap([&](const InputEvent& event) {
    types.push_back(event.type);
    if (event.type == InputEventType::TapDisabledByTimeout) self->set_enabled(true);
    return TapAnswer::Pass;
  });
  self = tap.get();
  desktop.disable_taps(InputEventType::TapDisabledByTimeout);
  // Still one, because the callback enabled the tap again while being told of the timeout.
  EXPECT_EQ(desktop.serving_taps(), 1u);
  loops.front()->stop();
  loops.front()->run();  // returns at once once stopped, detaching the tap
  EXPECT_EQ(desktop.serving_taps(), 0u);
  EXPECT_EQ(types, std::vector<InputEventType>{InputEventType::TapDisabledByTimeout});
}

TEST_F(SimDesktopTest, TheClipboardCountsEveryWriteAndALateCopyLandsLate) {
  const auto start = desktop.clipboard_change_count();
  desktop.copy_non_text_to_clipboard();
  EXPECT_FALSE(desktop.clipboard_text());
  EXPECT_EQ(desktop.clipboard_change_count(), *start + 1);

  desktop.set_field("[late]");
  desktop.set_copy_delay(std::chrono::milliseconds(100));
  desktop.press(keys::kC, kFlagCommand);
  // The copy is still pending, so the count has moved only for the non-text write; it reaches
  // start + 2 after the 100 ms.
  EXPECT_EQ(desktop.clipboard_change_count(), *start + 1);
  clock.advance(std::chrono::milliseconds(100));
  EXPECT_EQ(desktop.clipboard_change_count(), *start + 2);
  EXPECT_EQ(desktop.clipboard_text(), "late");

  desktop.fail_clipboard_writes("pasteboard busy");
  EXPECT_EQ(desktop.set_clipboard_text("x"), std::unexpected(std::string("pasteboard busy")));
  desktop.set_change_count_available(false);
  EXPECT_EQ(desktop.clipboard_change_count(), std::nullopt);
}

TEST_F(SimDesktopTest, InputSourcesAreSelectedByEnabledId) {
  desktop.set_input_sources({"us", "th"});
  // A refused id is not in the list set above; the selection is read back only after the accepted
  // one.
  EXPECT_FALSE(desktop.select_input_source("de"));
  EXPECT_TRUE(desktop.select_input_source("th"));
  EXPECT_EQ(desktop.selected_input_source(), "th");
}

}  // namespace
}  // namespace quillora
