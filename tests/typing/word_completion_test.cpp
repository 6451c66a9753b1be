/*
 * Checks the job that offers completions for the word being typed: it waits on the manual clock
 * until the field shows the key, measures the last character before the caret, and shows a pill
 * there or hides an older one. A job carries the event count of its key, and one whose count is no
 * longer the latest gives up without touching the pill. Tests call ghost_job directly and read the
 * payloads the pill receives; the last two type through an installed tap and run the program's own
 * follow-up work.
 */
#include "typing/word_completion.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "memory/word_counts.h"
#include "suggest/word_suggestions.h"
#include "typing/follow_up_work.h"
#include "typing/suggestion_fixture.h"
#include "typing/typing_flags.h"
#include "typing/typing_tap.h"

namespace quillora::testing {
namespace {

using std::chrono::milliseconds;

TEST(TrailingMarkUnits, TheLastCharacterWithTheCaretMarksAfterIt) {
  // Lengths are in UTF-16 units. An emoji is a surrogate pair, so "a😀" gives 2, and a tone mark
  // after the emoji makes it 2 + 1 = 3.
  const struct {
    const char* text;
    std::size_t units;
  } cases[] = {
      {"", 0},         {"กา", 1},          {"ก่", 2},  // a tone mark rides on its consonant
      {"กำ", 1},        // U+0E33 is a character of its own
      {"กี้", 3},        {"่้", 2},           // marks only: all of them
      {"a😀", 2},      {"😀่", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(trailing_mark_units(c.text), c.units) << c.text;
}

class WordJob : public SuggestionFixture {
 protected:
  // What the job offers for `word`, as the pill receives it.
  std::string offered(std::string_view word, std::uint64_t seq) const {
    // The word needs at least one completion, as the first is read without a check. That first one
    // appears twice, as insert and at the head of options.
    Json payload = Json::object();
    const auto completions = word_suggestions(word, word_count_of, kCompletionLimit);
    payload["seq"] = seq;
    payload["kind"] = "word";
    payload["typed"] = completions.front().typed;
    payload["insert"] = completions.front().insert;
    payload["options"] = Json::array();
    for (const auto& c : completions) payload["options"].push_back(c.insert);
    return dump_compact(payload);
  }
  // An older key's pill, for the hides to find.
  std::uint64_t older_pill() {
    // The pill belongs to a key of its own, so a key() after this makes it an older one. Its show
    // is recorded too, which is why tests that use it expect one show where the job itself shows
    // nothing.
    const std::uint64_t seq = key("ก");
    show_suggestion(t.app, {.word = "ก",
                            .seq = seq,
                            .generation = FIX_GENERATION().load(),
                            .is_phrase = false,
                            .typed = "ก",
                            .options = {"า"},
                            .anchor = AnchorBounds{}});
    EXPECT_TRUE(SUGGESTION_VISIBLE().load());
    return seq;
  }
};

TEST_F(WordJob, OffersTheCompletionsOnceTheApplicationShowsTheKey) {
  struct Case {
    const char* name;
    std::string field_then;            // the field before the key shows ("" : at once)
    milliseconds shows_after;          // when the field shows the key
    milliseconds expected_wait;
  };
  // The field is read at once and then again after each interval: the third read comes two
  // intervals later, at 30 ms, and the sixth five later, at 75 ms, which makes the interval 15 ms.
  const Case cases[] = {
      {"at once", "", milliseconds(0), milliseconds(0)},
      {"no text before the caret: not waited for", "|", milliseconds(200), milliseconds(0)},
      {"after 30 ms: the third read", "ก|", milliseconds(30), milliseconds(30)},
      {"after 75 ms: the sixth read", "ก|", milliseconds(75), milliseconds(75)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t seq = key("กา", "ab ");
    if (!c.field_then.empty()) {
      t.desktop.set_field(c.field_then);
      t.clock.call_at(t.clock.now() + c.shows_after, [this] { t.desktop.set_field("ab กา|"); });
    }
    const TimePoint before = t.clock.now();
    ghost_job(t.app, "กา", seq, FIX_GENERATION().load());
    EXPECT_EQ(t.clock.now() - before, c.expected_wait);
    ASSERT_FALSE(shows().empty());
    EXPECT_EQ(shows().back(), offered("กา", seq));
    // The anchor is the last character before the caret.
    const SuggestPlacement placement = SUGGEST_PLACEMENT().snapshot();
    EXPECT_EQ(placement.seq, seq);
    if (c.field_then == "|") {
      EXPECT_EQ(placement.kind, SuggestPlacement::Kind::Estimated) << "no text to measure";
    } else {
      // The text before the caret, "ab กา", is five units; its last character starts at unit 4 and
      // is one unit wide.
      EXPECT_EQ(placement.anchor, (LogicalRect{100 + 4 * SimDesktop::kUnitWidth, 200, SimDesktop::kUnitWidth, 24}));
    }
    // Lets the field change still due in the case that did not wait (200 ms) happen now, or it
    // would overwrite the field of the next case.
    t.clock.advance(milliseconds(200));
    (void)hide_suggestion(t.app, seq);
  }
}

TEST_F(WordJob, TheAnchorCoversTheLastCharacterWithItsToneMark) {
  // Without a completion the job would place no pill, and the anchor check would say nothing about
  // the mark. Consonant and tone mark are two units from the start of the field, so the anchor is
  // two units wide.
  ASSERT_FALSE(word_suggestions("ก่", word_count_of, kCompletionLimit).empty());
  const std::uint64_t seq = key("ก่");
  ghost_job(t.app, "ก่", seq, FIX_GENERATION().load());
  EXPECT_EQ(SUGGEST_PLACEMENT().snapshot().anchor, (LogicalRect{100, 200, 2 * SimDesktop::kUnitWidth, 24}));
}

TEST_F(WordJob, AnApplicationThatNeverCatchesUpGetsNoPillAndAnOlderOneGoes) {
  (void)older_pill();
  const std::uint64_t seq = key("กา");
  t.desktop.set_field("กข|");  // it transforms what was typed
  const TimePoint before = t.clock.now();
  ghost_job(t.app, "กา", seq, FIX_GENERATION().load());
  EXPECT_EQ(t.clock.now() - before, kTypedKeyReads * kTypedKeyReadInterval);
  EXPECT_EQ(shows().size(), 1u);
  EXPECT_FALSE(SUGGESTION_VISIBLE().load());
  EXPECT_EQ(hides().size(), 1u);
}

TEST_F(WordJob, AKeyDuringTheWaitEndsItWithoutTouchingTheNewerPill) {
  const std::uint64_t seq = key("กา");
  t.desktop.set_field("ก|");
  std::uint64_t newer = 0;
  // At 10 ms, between the first read at 0 and the next at 15, a new key arrives with its own pill.
  // The job has to notice the new count at that next read; a hide from it would take the newer
  // pill down.
  t.clock.call_at(t.clock.now() + milliseconds(10), [&] {
    newer = key("การ");
    show_suggestion(t.app, {.word = "การ",
                            .seq = newer,
                            .generation = FIX_GENERATION().load(),
                            .is_phrase = false,
                            .typed = "การ",
                            .options = {"ณ์"},
                            .anchor = AnchorBounds{}});
  });
  const TimePoint before = t.clock.now();
  ghost_job(t.app, "กา", seq, FIX_GENERATION().load());
  EXPECT_EQ(t.clock.now() - before, kTypedKeyReadInterval) << "gave up at the next read";
  EXPECT_EQ(shows().size(), 1u);
  EXPECT_TRUE(SUGGESTION_VISIBLE().load());
  EXPECT_EQ(snapshot_suggestion_state()->seq, newer);
  EXPECT_TRUE(hides().empty());
}

TEST_F(WordJob, NothingToOfferHidesAnOlderPill) {
  struct Case {
    const char* name;
    std::string word;
    bool has_field;
    SimAxMode mode;
  };
  const Case cases[] = {
      {"an empty word", "", true, SimAxMode::Full},
      {"a word without completions", "qzxv", true, SimAxMode::Full},
      {"no anchor for the pill", "กา", false, SimAxMode::Full},
      {"a field without text", "กา", true, SimAxMode::NoText},
      {"a terminal, whose keys go to its program", "กา", true, SimAxMode::Terminal},
  };
  // Each case starts with a visible pill, so a job that simply returned would leave it up and
  // fail.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)older_pill();
    const std::uint64_t seq = key(c.word);
    if (c.mode != SimAxMode::Full) {
      t.desktop.open_app(c.mode);
      t.desktop.set_field("ab " + c.word + "|");
    }
    if (!c.has_field) t.desktop.set_frontmost_pid(std::nullopt);
    // Counted after older_pill(), whose own show would otherwise be taken for the job's.
    const std::size_t shown_before = shows().size();
    ghost_job(t.app, c.word, seq, FIX_GENERATION().load());
    EXPECT_EQ(shows().size(), shown_before);
    EXPECT_FALSE(SUGGESTION_VISIBLE().load());
    t.desktop.open_app();
  }
}

TEST_F(WordJob, AJobOfAnOlderKeyNeitherShowsNorHides) {
  (void)older_pill();
  const std::uint64_t seq = key("กา");
  EVENT_SEQ().fetch_add(1);
  ghost_job(t.app, "กา", seq, FIX_GENERATION().load());
  EXPECT_EQ(shows().size(), 1u);
  EXPECT_TRUE(SUGGESTION_VISIBLE().load());
}

TEST_F(WordJob, TypedThroughTheTapThePillShowsAndTheNextKeyOutsideTheWordTakesItDown) {
  ProgramFollowUpWork work;
  TypingTap tap(t.app, work);
  ASSERT_EQ(tap.install(), TypingTap::Install::Installed);
  TAP_STATE().store(&tap.state());
  GHOST_TEXT_ENABLED().store(true);

  // Both keys are typed before the runtime is run, so two jobs wait with different counts.
  t.desktop.type("กา");
  t.runtime.run_until_idle();
  // The job of the first key finds a newer key and does nothing.
  EXPECT_EQ(shows().size(), 1u);
  EXPECT_EQ(shows().back(), offered("กา", EVENT_SEQ().load()));
  EXPECT_TRUE(SUGGESTION_VISIBLE().load());

  t.desktop.press(keys::kEscape);
  t.runtime.run_until_idle();
  EXPECT_FALSE(SUGGESTION_VISIBLE().load());
  EXPECT_EQ(hides().size(), 1u);
  GHOST_TEXT_ENABLED().store(false);
}

TEST_F(WordJob, WhereTheDesktopDrawsTheCompletionsTheAcceptKeysWorkAsWithThePill) {
  t.desktop.set_draws_candidates(true);
  ProgramFollowUpWork work;
  TypingTap tap(t.app, work);
  ASSERT_EQ(tap.install(), TypingTap::Install::Installed);
  TAP_STATE().store(&tap.state());
  GHOST_TEXT_ENABLED().store(true);
  const auto completions = word_suggestions("กา", word_count_of, kCompletionLimit);
  // The Command+2 case reads the second completion.
  ASSERT_GE(completions.size(), 2u);
  std::vector<std::u16string> drawn;
  for (const auto& c : completions) drawn.push_back(to_utf16(c.insert));

  struct Case {
    const char* name;
    // The focus left the field first: the desktop tells the tap a click.
    bool clicked;
    std::uint16_t key;
    std::uint64_t flags;
    std::u16string key_text;
    std::string field;
  };
  const Case cases[] = {
      {"tab", false, keys::kTab, 0, u"\t", "กา" + completions[0].insert + "|"},
      {"cmd+2", false, keys::kDigit2, kFlagCommand, u"2", "กา" + completions[1].insert + "|"},
      {"escape dismisses", false, keys::kEscape, 0, u"", "กา|"},
      {"tab after a click is the field's", true, keys::kTab, 0, u"\t", "กา\t|"},
      {"cmd+1 after a click is the field's", true, keys::kDigit1, kFlagCommand, u"1", "กา|"},
  };
  // Index of the next detached thread, kept across the cases. Accepting starts a thread and the
  // other cases start none, so one is taken just when the number has grown.
  std::size_t threads = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t.desktop.set_field("|");
    // The word of the case before may still be buffered, and typing would then extend it.
    tap.state().clear_typing_buffers();
    t.desktop.type("กา");
    t.runtime.run_until_idle();
    EXPECT_EQ(t.desktop.shown_candidates(), drawn);
    if (c.clicked) {
      t.desktop.click();
      t.runtime.run_until_idle();
      EXPECT_EQ(t.desktop.shown_candidates(), std::nullopt);
    }
    t.desktop.press(c.key, c.flags, c.key_text);
    if (t.runtime.detached_threads() > threads) t.runtime.take_detached_thread(threads++)();
    t.runtime.run_until_idle();
    EXPECT_EQ(t.desktop.field(), c.field);
    EXPECT_EQ(t.desktop.shown_candidates(), std::nullopt);
    EXPECT_FALSE(SUGGESTION_VISIBLE().load());
  }
  // The desktop drew the list itself, so the pill got neither a show nor a hide.
  EXPECT_EQ(shows(), std::vector<std::string>{});
  EXPECT_EQ(hides(), std::vector<std::string>{});
  GHOST_TEXT_ENABLED().store(false);
}

}  // namespace
}  // namespace quillora::testing
