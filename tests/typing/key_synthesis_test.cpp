/*
 * Checks the posting of key taps and Unicode text, and the wait for modifiers to be let go,
 * against a simulated desktop. The desktop and the functions under test share one hand-driven
 * clock, so waits take no real time and can be compared to the millisecond. Each test acts, then
 * reads back the posted events with their times, the field's text or the time that has passed.
 */
#include "typing/key_synthesis.h"

#include <gtest/gtest.h>

#include "desktop/sim/sim_desktop.h"

namespace quillora {
namespace {

using std::chrono::milliseconds;

class KeySynthesis : public ::testing::Test {
 protected:
  KeySynthesis() {
    desktop.set_accessibility_trusted(true);
    desktop.open_app();
  }
  milliseconds elapsed_since(TimePoint start) const {
    return std::chrono::duration_cast<milliseconds>(clock.now() - start);
  }

  // Declared before the desktop, which is built from it: members are initialised in this order.
  ManualClock clock;
  SimDesktop desktop{clock};
};

TEST_F(KeySynthesis, ATapIsADownAndAnUpWithTheSameFlagsFifteenMillisecondsApart) {
  desktop.hold_modifiers(kFlagShift);
  const TimePoint start = clock.now();
  ASSERT_TRUE(tap_key(desktop, clock, keys::kLeft, 0));
  ASSERT_TRUE(tap_key(desktop, clock, keys::kC, kFlagCommand));
  const auto posted = desktop.posted_keys();
  // Stops the test here if events are missing, since the loop below indexes all four. Even indexes
  // hold the downs and odd ones the ups.
  ASSERT_EQ(posted.size(), 4u);
  for (std::size_t i = 0; i < 4; i += 2) {
    EXPECT_TRUE(posted[i].event.down);
    EXPECT_FALSE(posted[i + 1].event.down);
    EXPECT_EQ(posted[i].event.key_code, posted[i + 1].event.key_code);
    EXPECT_EQ(posted[i].event.flags, posted[i + 1].event.flags);
    EXPECT_EQ(posted[i + 1].at - posted[i].at, milliseconds(15));
  }
  // Flags are the event's whole word: the held Shift is not added.
  EXPECT_EQ(posted[0].event.flags, 0u);
  EXPECT_EQ(posted[2].event.flags, kFlagCommand);
  // Two taps of 15 ms make 30, so nothing is waited between one tap's up and the next tap's down.
  EXPECT_EQ(elapsed_since(start), milliseconds(30));
}

TEST_F(KeySynthesis, AnEventThatCannotBeMadeFailsWithTheUsersText) {
  desktop.fail_event_creation(true);
  EXPECT_EQ(tap_key(desktop, clock, keys::kV, kFlagCommand), std::unexpected(std::string(kEventCreationFailed)));
  EXPECT_EQ(type_unicode_text(desktop, "ก"), std::unexpected(std::string(kEventCreationFailed)));
  // Neither call left half a pair behind: a down without its up would leave the key pressed.
  EXPECT_TRUE(desktop.posted_keys().empty());
}

TEST_F(KeySynthesis, UnicodeTextGoesAsOnePairCarryingTheWholeText) {
  // Empty text succeeds without posting anything, so callers need not test for it first.
  ASSERT_TRUE(type_unicode_text(desktop, ""));
  EXPECT_TRUE(desktop.posted_keys().empty());

  ASSERT_TRUE(type_unicode_text(desktop, "😀"));
  ASSERT_TRUE(type_unicode_text(desktop, "ไทย"));
  const auto posted = desktop.posted_keys();
  ASSERT_EQ(posted.size(), 4u);
  EXPECT_EQ(posted[0].event.text, u"😀");
  // The emoji lies past U+FFFF and takes two UTF-16 units. Both must travel in the same event, or
  // the field would receive broken halves.
  EXPECT_EQ(posted[0].event.text.size(), 2u);
  for (const SimPostedKey& key : posted) {
    EXPECT_EQ(key.event.key_code, 0);
    EXPECT_EQ(key.event.flags, 0u);
    EXPECT_EQ(key.at, posted[0].at);  // no waiting
  }
  EXPECT_EQ(desktop.field(), "😀ไทย|");
}

TEST_F(KeySynthesis, TheModifierWaitPollsUntilReleaseOrLimitThenWaitsFifteenMore) {
  struct Case {
    const char* name;
    std::uint64_t held;
    // With no value the modifiers stay held for the whole case, and the limit has to end the wait.
    std::optional<milliseconds> released_after;
    milliseconds expected;
  };
  // The 500 ms limit falls between polls: 62 polls reach 496 ms, still before it, and the 63rd
  // comes at 504.
  const Case cases[] = {
      {"nothing held", 0, std::nullopt, milliseconds(15)},
      {"Caps Lock and Fn do not count", kFlagCapsLock | kFlagFn, std::nullopt, milliseconds(15)},
      // Polled every 8 ms: seen released at 120.
      {"released after 120 ms", kFlagCommand | kFlagShift, milliseconds(120), milliseconds(120 + 15)},
      // The last poll passes the deadline: 504 ms, then 15.
      {"held throughout", kFlagCommand, std::nullopt, milliseconds(504 + 15)},
  };
  for (const Case& c : cases) {
    if (c.released_after) {
      desktop.hold_modifiers(c.held, *c.released_after);
    } else {
      desktop.hold_modifiers(c.held);
    }
    // Taken right after the hold begins, so the release delay and the measured wait count from the
    // same moment.
    const TimePoint start = clock.now();
    wait_modifiers_released(desktop, clock, milliseconds(500));
    EXPECT_EQ(elapsed_since(start), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace quillora
