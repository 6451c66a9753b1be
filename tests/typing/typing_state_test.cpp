/*
 * Checks the two buffers behind the typing tap, the word being typed and the recent words before
 * it, and the process-wide flag that lets one fix flow run at a time. The buffer tests drive a
 * TapState directly, without a tap, and read it back through what its calls return. Those reads
 * change the state, so the order of calls matters.
 */
#include "typing/typing_state.h"

#include <gtest/gtest.h>

#include "support/test_app.h"

namespace quillora::testing {
namespace {

class TapStateTest : public ::testing::Test {
 protected:
  TestApp t;
  TapState state{t.app};
};

TEST_F(TapStateTest, TheWordBufferIsEmptiedWhenItWouldPassSixtyFourCharacters) {
  EXPECT_EQ(state.append_typed_chars(std::string(63, 'a'), false).count, 63u);
  // 63 + 2 = 65 would pass the limit of 64, so the old word goes and "bc" is not kept either. The
  // copy was asked for, so it is an empty string and not absent.
  const auto appended = state.append_typed_chars("bc", true);
  EXPECT_EQ(appended.count, 0u);
  EXPECT_EQ(appended.copy, "");
  EXPECT_EQ(state.take_word_buffer(), "");
}

TEST_F(TapStateTest, OnlyPrintableCharactersAreAdded) {
  state.append_typed_chars("ab", false);
  // Controls below U+0020 and within U+007F..U+009F are skipped.
  const auto appended = state.append_typed_chars("\x01\t\x7f\u0085", true);
  EXPECT_EQ(appended.count, 2u);
  EXPECT_EQ(appended.copy, "ab");
  EXPECT_EQ(state.append_typed_chars("\u00a0ก", false).count, 4u);
  EXPECT_FALSE(state.append_typed_chars("x", false).copy);
}

TEST_F(TapStateTest, DeleteRemovesOneCharacterAndAnEmptyBufferStaysEmpty) {
  EXPECT_EQ(state.pop_word_buffer_char(), "");
  // Three code points, consonant, vowel and tone mark: the delete takes just the tone mark and
  // returns what is left.
  state.append_typed_chars("กิ่", false);
  EXPECT_EQ(state.pop_word_buffer_char(), "กิ");
  EXPECT_EQ(state.take_word_buffer(), "กิ");
  EXPECT_EQ(state.take_word_buffer(), "");
}

TEST_F(TapStateTest, TheRecentTextKeepsItsLastFortyCharactersEachWordFollowedByASpace) {
  EXPECT_EQ(state.push_recent_text("hello"), "");
  EXPECT_EQ(state.push_recent_text("world"), "hello ");
  EXPECT_EQ(state.push_recent_text(""), "hello world ");
  EXPECT_EQ(state.push_recent_text("x"), "hello world  ");

  state.clear_typing_buffers();
  state.push_recent_text(std::string(37, 'a'));  // 38 with its space
  state.push_recent_text("ก12345");             // 38 + 7 = 45: the first 5 go
  // Lengths count characters, not bytes. Five of the 38 go from the front, leaving 32 letters and
  // their space.
  EXPECT_EQ(state.push_recent_text(""), std::string(32, 'a') + " ก12345 ");
}

TEST_F(TapStateTest, ClearingEmptiesBothBuffers) {
  state.append_typed_chars("word", false);
  state.push_recent_text("before");
  state.clear_typing_buffers();
  EXPECT_EQ(state.take_word_buffer(), "");
  EXPECT_EQ(state.push_recent_text("next"), "");
}

TEST(FixInProgressGuard, OneFlowAtATimeAndTheFlagIsReleasedOnEveryPath) {
  auto first = FixInProgressGuard::try_take();
  ASSERT_TRUE(first);
  EXPECT_TRUE(FIX_IN_PROGRESS().load());
  EXPECT_FALSE(FixInProgressGuard::try_take());
  first->release();
  EXPECT_FALSE(FIX_IN_PROGRESS().load());

  // A task dropped before it ran lets go of the flag it was given.
  {
    ManualClock clock;
    ManualRuntime runtime(clock);
    // The task owns the guard and is not run; destroying the runtime destroys the task and so the
    // guard.
    runtime.spawn([guard = *FixInProgressGuard::try_take()] {});
    EXPECT_TRUE(FIX_IN_PROGRESS().load());
  }
  EXPECT_FALSE(FIX_IN_PROGRESS().load());

  {
    auto moved = FixInProgressGuard::try_take();
    FixInProgressGuard held = std::move(*moved);
    moved.reset();  // the moved-from guard releases nothing
    EXPECT_TRUE(FIX_IN_PROGRESS().load());
  }
  EXPECT_FALSE(FIX_IN_PROGRESS().load());
}

}  // namespace
}  // namespace quillora::testing
