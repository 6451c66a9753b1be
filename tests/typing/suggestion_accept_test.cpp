/*
 * Checks how accepted suggestions are split into key events and what happens when one is typed
 * into a simulated desktop. A test puts an offer in place with `offer`, presses a key that the
 * typing tap sees, then calls `run_accept` to run the detached thread that press started. The
 * thread posts the text, waits on a virtual clock and reports back through `AcceptWork`. The tests
 * then read the field, the glow and the counted words. Run the thread before asking for the glow,
 * because `glow_width` moves the same clock on.
 */
#include "typing/suggestion_accept.h"

#include <gtest/gtest.h>

#include "app/app_context.h"
#include "base/text.h"
#include "support/diag_capture.h"
#include "support/test_app.h"
#include "typing/glow.h"
#include "typing/key_synthesis.h"
#include "typing/suggestion_state.h"
#include "typing/typing_flags.h"
#include "typing/typing_tap.h"

namespace quillora::testing {
namespace {

using Texts = std::vector<std::string>;

// The limit is counted in UTF-16 units. 45 ASCII letters split as 20 + 20 + 5, while a group of
// characters that would cross the limit moves whole to the next chunk.
TEST(AcceptChunks, AtMostTwentyUnitsNeverSplittingACharacterFromItsMarks) {
  const std::string ascii45(45, 'a');
  // 19 units leave room for one more, so a consonant with its mark (19 + 2 = 21) has to start a
  // new chunk.
  const std::string thai19 = "กขคงจฉชซญฎฏฐฑฒณดตถท";  // 19 consonants
  // Longer than a chunk even alone, so it can only go out whole; the "ab" before it and the "c"
  // after it must not be joined to it.
  const std::string long_cluster = "ก" + std::string("่่่่่่่่่่่่่่่่่่่่่่");  // a consonant and 21 tone marks
  struct Case {
    const char* name;
    std::string text;
    Texts chunks;
  };
  const Case cases[] = {
      {"empty", "", {}},
      {"45 ASCII characters", ascii45, {ascii45.substr(0, 20), ascii45.substr(20, 20), ascii45.substr(40)}},
      {"a consonant and its tone mark stay together", thai19 + "น่ะ", {thai19, "น่ะ"}},
      {"U+0E33 stays with its consonant", std::string(19, 'x') + "นำ", {std::string(19, 'x'), "นำ"}},
      {"a leading mark begins the first cluster", "่าก", {"่าก"}},
      {"a cluster longer than a chunk is one of its own", "ab" + long_cluster + "c", {"ab", long_cluster, "c"}},
      {"a character past U+FFFF counts two units", std::string(19, 'x') + "😀", {std::string(19, 'x'), "😀"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(accept_chunks(c.text), c.chunks);
  }
}

// The pill as the accept finds it, and the words counted.
class AcceptWork final : public FollowUpWork {
 public:
  // Hands the shown suggestion out once: the exchange leaves none behind, so a second call gets
  // nothing. The published state is cleared too, which the tests see through
  // `snapshot_suggestion_state`.
  std::optional<ShownSuggestion> hide_suggestion(App&, std::uint64_t) override {
    set_suggestion_state(std::nullopt);
    return std::exchange(shown, std::nullopt);
  }
  void ghost_job(App&, std::string, std::uint64_t, std::uint64_t) override {}
  void ghost_text_task(App&, std::uint64_t, std::uint64_t) override {}
  void record_typed_word(std::string word) override { counted.push_back(std::move(word)); }
  void auto_fix_flow(App&, std::string, std::string, std::uint64_t, bool) override {}
  void pause_fix_task(App&, std::uint64_t) override {}
  // Runs the real insert with this object as its work, so the hide and the word count it asks for
  // come back to the members here.
  void ghost_insert_thread(App& app, std::string text) override { quillora::ghost_insert_thread(app, *this, text); }
  void ollama_warm_up_task(App&, SettingsSnapshot) override {}

  std::optional<ShownSuggestion> shown;
  Texts counted;
};

class SuggestionAccept : public ::testing::Test {
 protected:
  // The capture starts only after the tap is installed, so a test can compare `diag->lines()` with
  // exactly what its own accept logged.
  SuggestionAccept() {
    t.desktop.set_accessibility_trusted(true);
    t.desktop.open_app();
    EXPECT_EQ(tap.install(), TypingTap::Install::Installed);
    diag.emplace();
    AUTO_FIX_ON_SPACE().store(true);
    GHOST_TEXT_ENABLED().store(true);
  }
  // These flags and the suggestion state live outside the fixture, so whatever is left set would
  // carry over into the next test.
  ~SuggestionAccept() override {
    AUTO_FIX_ON_SPACE().store(false);
    GHOST_TEXT_ENABLED().store(false);
    FIX_IN_PROGRESS().store(false);
    set_suggestion_state(std::nullopt);
  }

  // The user has typed `word` into the field and the pill offers `options`
  // (a phrase when `typed` is none).
  void offer(const std::string& word, std::optional<std::string> typed, Texts options) {
    t.desktop.set_field(word + "|");
    tap.state().append_typed_chars(word, false);
    // Read after the field and buffer are set up: the offer has to carry the current count, or the
    // accept key would be treated as stale.
    const std::uint64_t seq = EVENT_SEQ().load();
    const bool phrase = !typed;
    // The first option is what Tab types, so `options` must not be empty. A phrase publishes no
    // option list, which leaves nothing for a digit key to pick.
    set_suggestion_state(SuggestionState{
        .insert = options.front(), .options = phrase ? Texts{} : options, .seq = seq, .is_phrase = phrase});
    set_accept_keys(tap.state(), true);
    work.shown = ShownSuggestion{.typed = std::move(typed), .seq = seq};
  }
  // Runs the accept's thread; whether FIX_IN_PROGRESS was still held 1 ms
  // before the end of the 60 ms after the last piece.
  bool run_accept() {
    // Exactly one new thread must be waiting. Returning early otherwise keeps the take below from
    // asking for a thread that was not started.
    EXPECT_EQ(t.runtime.detached_threads(), threads_run_ + 1);
    if (t.runtime.detached_threads() != threads_run_ + 1) return false;
    bool held_until_the_end = false;
    // Set before the thread runs, because the thread runs inside this call and moves the virtual
    // clock itself. If the clock stopped short of 59 ms the callback would not fire and the result
    // would stay false.
    t.clock.call_at(t.clock.now() + std::chrono::milliseconds(59),
                    [&] { held_until_the_end = FIX_IN_PROGRESS().load(); });
    t.runtime.take_detached_thread(threads_run_++)();
    EXPECT_FALSE(FIX_IN_PROGRESS().load());
    return held_until_the_end;
  }
  // The width of the glow played once the draw delay passed; none when none
  // played.
  std::optional<double> glow_width() {
    // Events pile up over a test, so the count is taken before the delay and only an increase
    // means a new glow.
    const std::size_t played = t.backend.events_named("glow-show").size();
    t.clock.advance(kGlowDrawDelay);
    t.runtime.run_until_idle();
    t.backend.pump_main();
    if (t.backend.events_named("glow-show").size() == played) return std::nullopt;
    // The window is wider than the text by the padding on both sides; taking it off leaves the
    // text's own width.
    return t.backend.fake_window(kGlowWindow)->size()->width - 2 * kGlowPad;
  }
  Texts posted_texts() const {
    Texts texts;
    // Each piece is a press and a release, so only presses are read to list a piece once.
    for (const SimPostedKey& key : t.desktop.posted_keys()) {
      if (key.event.down) texts.push_back(from_utf16(key.event.text));
    }
    return texts;
  }

  // From the tap's installation on.
  std::optional<DiagCapture> diag;
  TestApp t;
  AcceptWork work;
  // Built from `t.app` and `work`, so it must stay declared after both.
  TypingTap tap{t.app, work};
  std::size_t threads_run_ = 0;
};

// Tab takes the first option and command+2 the second. The word counted is the typed part plus
// that option: "กา" and "ย" give "กาย".
TEST_F(SuggestionAccept, TabAndCommandDigitsTypeTheirOptionNeverReachingTheField) {
  struct Case {
    const char* name;
    std::uint16_t key;
    std::uint64_t flags;
    std::u16string key_text;
    const char* field;
    // The best completion's typed tail and the option typed.
    const char* counted;
  };
  const Case cases[] = {
      {"tab", keys::kTab, 0, u"\t", "การ|", "การ"},
      {"cmd+2", keys::kDigit2, kFlagCommand, u"2", "กาย|", "กาย"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    offer("กา", "กา", {"ร", "ย"});
    t.desktop.press(c.key, c.flags, c.key_text);
    // Checked before the thread runs: the key itself was swallowed and nothing has been typed yet.
    EXPECT_EQ(t.desktop.field(), "กา|") << "the key reached the field";
    EXPECT_TRUE(run_accept());
    EXPECT_EQ(t.desktop.field(), c.field);
    EXPECT_FALSE(snapshot_suggestion_state());
    // The glow covers the whole word, 3 units of 8 points.
    EXPECT_EQ(glow_width(), 24.0);
    EXPECT_EQ(work.counted, Texts{c.counted});
    // Both cases share one fixture, so the first word must go before the second is compared.
    work.counted.clear();
  }
  EXPECT_EQ(diag->lines(), Texts{});
}

// The later key makes the offer stale, so Tab is delivered as an ordinary character and no accept
// thread starts.
TEST_F(SuggestionAccept, AStaleTabReachesTheField) {
  offer("กา", "กา", {"ร"});
  t.desktop.type("ง");  // a key after the offer was computed
  t.desktop.press(keys::kTab, 0, u"\t");
  EXPECT_EQ(t.desktop.field(), "กาง\t|");
  EXPECT_EQ(t.runtime.detached_threads(), 0u);
  EXPECT_FALSE(FIX_IN_PROGRESS().load());
}

// With no typed part the glow spans the phrase's 5 units, not the 7 now in the field.
TEST_F(SuggestionAccept, APhraseGlowsOverItselfAndIsNotCounted) {
  offer("ไป", std::nullopt, {"ทำงาน"});
  t.desktop.press(keys::kTab, 0, u"\t");
  EXPECT_TRUE(run_accept());
  EXPECT_EQ(t.desktop.field(), "ไปทำงาน|");
  EXPECT_EQ(glow_width(), 5 * SimDesktop::kUnitWidth);
  EXPECT_EQ(work.counted, Texts{});
}

TEST_F(SuggestionAccept, ALongTextGoesInPiecesAndAFailedPieceEndsTheTyping) {
  const std::string text = std::string(20, 'a') + std::string(20, 'b') + "ccccc";
  offer("x", "x", {text});
  // The second piece fails at its press, so the field keeps the first 20 letters and the rest is
  // not attempted.
  t.desktop.fail_event_creation_after(2);  // the first piece's press and release
  t.desktop.press(keys::kTab, 0, u"\t");
  EXPECT_TRUE(run_accept());
  EXPECT_EQ(t.desktop.field(), "x" + std::string(20, 'a') + "|");
  EXPECT_EQ(diag->lines(), Texts{"[Quillora] Ghost text insert failed: ไม่สามารถสร้าง CGEvent ได้\n"});
  EXPECT_EQ(glow_width(), std::nullopt);
  EXPECT_EQ(work.counted, Texts{});

  // Nothing failing, the three pieces each go with one key event.
  t.desktop.fail_event_creation(false);
  // Drops the first accept's keys, so the list below holds only the second accept's pieces.
  t.desktop.clear_posted_keys();
  offer("x", "x", {text});
  t.desktop.press(keys::kTab, 0, u"\t");
  EXPECT_TRUE(run_accept());
  EXPECT_EQ(posted_texts(), (Texts{std::string(20, 'a'), std::string(20, 'b'), "ccccc"}));
  EXPECT_EQ(t.desktop.field(), "x" + text + "|");
}

// Keys another program's grab took never typed the word: it neither glows
// nor counts, and the log says so.
TEST_F(SuggestionAccept, AnAcceptWhoseTextNeverReachesTheFieldIsNotCounted) {
  offer("กา", "กา", {"ร"});
  // Creating and posting the events still succeeds here, so the loss can only be noticed by
  // looking at the field afterwards.
  t.desktop.lose_posted_text(true);
  t.desktop.press(keys::kTab, 0, u"\t");
  const TimePoint start = t.clock.now();
  EXPECT_TRUE(run_accept());
  // It looked at the text until its limit.
  EXPECT_GE(t.clock.now() - start, kSynthesisedKeysSettle + kAcceptLandLimit);
  EXPECT_EQ(t.desktop.field(), "กา|");
  EXPECT_EQ(glow_width(), std::nullopt);
  EXPECT_EQ(work.counted, Texts{});
  EXPECT_EQ(diag->lines(), Texts{"[Quillora] Ghost text insert did not reach the application's text: การ\n"});
}

// With no piece to post, the thread still starts and holds FIX_IN_PROGRESS for the same wait
// before letting go.
TEST_F(SuggestionAccept, AnEmptyTextTypesNothingAndStillReleasesTheFlagAfterTheSettle) {
  offer("ab", "ab", {""});
  t.desktop.press(keys::kTab, 0, u"\t");
  EXPECT_TRUE(run_accept());
  EXPECT_EQ(posted_texts(), Texts{});
  EXPECT_EQ(t.desktop.field(), "ab|");
}

}  // namespace
}  // namespace quillora::testing
