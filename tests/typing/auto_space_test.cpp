/*
 * Runs the correction that follows a Space and the one that follows a pause in typing, against a
 * simulated desktop and a test clock. Both take the key count of the moment they were started, and
 * the pause run waits on the runtime until the clock is advanced. In between, the tests add keys,
 * move the caret or flip a flag, then read the field text, posted keys, HUD events and log. The
 * fixture publishes its TapState in a global and takes it back at the end, because that pointer
 * and the flags outlive a test. The verdict tables call their functions directly.
 */
#include "typing/auto_space.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "support/diag_capture.h"
#include "support/temp_home.h"
#include "support/test_app.h"
#include "typing/typing_state.h"

namespace quillora::testing {
namespace {

using std::chrono::milliseconds;
using V = TypedTextVerdict;

// The engine fixes this misspelt word offline; at the AI levels it offers
// candidates instead.
constexpr std::string_view kMisspelt = "ขอบคุน";
// Both words are six code points and differ in the last letter alone, so the tests compare whole
// texts; a length would not tell a fix from no fix.
constexpr std::string_view kFixed = "ขอบคุณ";

class AutoSpaceFlow : public ::testing::Test {
 public:
  AutoSpaceFlow() {
    t.desktop.set_accessibility_trusted(true);
    t.desktop.open_app();
    t.desktop.copy_to_clipboard("saved");
    t.auto_fix_on_space = true;
    // The flows get the app but no TapState, so this global is how they reach the word buffers.
    // The members are already built when this body runs, so the address is good.
    TAP_STATE().store(&state);
  }
  ~AutoSpaceFlow() override {
    // The members die after this body, so the global lets go of state while it still exists.
    TAP_STATE().store(nullptr);
    // One test ends with this process-wide flag set; left so, it would stop the runs of the next
    // test.
    FIX_IN_PROGRESS().store(false);
  }

  // The user types a word into the field and the tap counts its keys.
  std::uint64_t user_typed(std::string_view word) {
    t.desktop.type(word);
    (void)state.append_typed_chars(word, false);
    // fetch_add gives the count from before the word, so the length is added once more to return
    // the count after it. With the counter at 10, the five code points of "ไนพสก" raise it to 15,
    // and 15 is returned.
    return EVENT_SEQ().fetch_add(code_point_count(word)) + code_point_count(word);
  }
  // One step is enough for a tail of any length, since it is there to make the count differ from
  // the one the run was given.
  void keys_came() { EVENT_SEQ().fetch_add(1); }
  // Gives an empty string when no state was sent, because back() on an empty vector is undefined.
  std::string last_hud() const {
    const auto events = t.backend.events_named("hud-state");
    return events.empty() ? "" : events.back().payload_json();
  }

  TempHome home;
  TestApp t;
  // Built from t.app, so it has to stay declared after t; it is then also destroyed first.
  TapState state{t.app};
};

TEST_F(AutoSpaceFlow, AfterASpaceStepsOverAShortTailTypedMeanwhileAndSkipsOtherwise) {
  struct Case {
    std::string tail;  // typed after the Space while the fix was found
    bool applied;
  };
  // The tail may have up to 30 characters: 30 are stepped over, 31 are not. White space rules a
  // tail out at any length, as the five characters of "ab cd" show.
  const Case cases[] = {
      {"", true},
      {"ab", true},
      {"ที่นี่", true},  // marks and all
      {std::string(30, 'a'), true},
      {"ab cd", false},  // a second Space
      {std::string(31, 'a'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    t.desktop.set_field(std::string(kMisspelt) + " " + c.tail + "|");
    // Read before the tail's keys are counted, so the run finds a newer count and has to look for
    // a tail. For the empty tail the count stays equal.
    const std::uint64_t seq = EVENT_SEQ().load();
    if (!c.tail.empty()) keys_came();
    DiagCapture diag;
    auto_fix_flow(t.app, std::string(kMisspelt), "", seq, false);
    if (c.applied) {
      EXPECT_EQ(t.desktop.field(), std::string(kFixed) + " " + c.tail + "|");
      EXPECT_EQ(diag.lines(), std::vector<std::string>{"[Quillora] Auto fixed: ขอบคุน -> ขอบคุณ (auto-space, 2 ms)\n"});
    } else {
      EXPECT_EQ(t.desktop.field(), std::string(kMisspelt) + " " + c.tail + "|");
      EXPECT_EQ(diag.lines(), std::vector<std::string>{
                                  "[Quillora] Auto Space skipped (user kept typing): ขอบคุน -> ขอบคุณ after 0 ms\n"});
      EXPECT_EQ(last_hud(), R"({"status":"idle","message":""})");
    }
    // Both ways out must give these back. A flag left set would stop the run of the next case.
    EXPECT_EQ(AUTO_FIX_IN_FLIGHT().load(), 0);
    EXPECT_FALSE(FIX_IN_PROGRESS().load());
  }
}

TEST_F(AutoSpaceFlow, PauseFilterLetsThroughOnlyLayoutFinishedCandidatesAndLongKeptWordsAtMax) {
  struct Case {
    const char* name;
    AiMode mode;
    std::string word;
    V verdict;
    bool used;
  };
  // A pause, unlike a Space, may fall in the middle of a word. A layout fix therefore needs both
  // the typed word and its replacement to be finished: "สวั" fails on either side, as its last
  // vowel mark still needs a consonant. A kept word passes at GeminiApi from four characters on,
  // so "qzxv" does and "qzx" does not, while OllamaSmart drops even "qzxv".
  const Case cases[] = {
      {"layout", AiMode::OfflineOnly, "ไนพสก", V{V::Fixed{"world", kAutoLayoutEngine}}, true},
      {"layout to an unfinished word", AiMode::OfflineOnly, "l;y", V{V::Fixed{"สวั", kAutoLayoutEngine}}, false},
      {"layout of an unfinished word", AiMode::OfflineOnly, "สวั", V{V::Fixed{"l;y", kAutoLayoutEngine}}, false},
      {"spelling", AiMode::OfflineOnly, std::string(kMisspelt), V{V::Fixed{std::string(kFixed), kAutoSpaceEngine}},
       false},
      {"kept at Max, four characters", AiMode::GeminiApi, "qzxv", V{V::Keep{"qzxv"}}, true},
      {"kept at Max, three characters", AiMode::GeminiApi, "qzx", V{V::Keep{"qzx"}}, false},
      {"kept at Max, unfinished", AiMode::GeminiApi, "สวัส", V{V::Keep{"สวัส"}}, false},
      {"kept at High", AiMode::OllamaSmart, "qzxv", V{V::Keep{"qzxv"}}, false},
      {"split, finished", AiMode::OllamaFast, std::string(kMisspelt), V{V::SplitCandidates{{std::string(kFixed)}}},
       true},
      {"split, unfinished", AiMode::OllamaFast, "สวั", V{V::SplitCandidates{{"สวย"}}}, false},
      {"segments", AiMode::OllamaFast, "ฤๅฤๅ", V{V::SegmentCandidates{{"ฤๅ"}}}, false},
      {"nothing", AiMode::OllamaFast, "ครับ", V{V::Nothing{}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A verdict comes through unchanged or is replaced by Nothing; it is not trimmed or converted.
    EXPECT_EQ(filter_after_pause(c.mode, c.word, c.verdict), c.used ? c.verdict : V{V::Nothing{}});
  }
}

// A word of keys read in two layouts is never made into another word: not
// by fixing its Thai part, nor by the AI.
TEST_F(AutoSpaceFlow, AMixedWordIsConvertedWholeOrLeftAlone) {
  for (const AiMode mode : {AiMode::OfflineOnly, AiMode::GeminiApi}) {
    EXPECT_EQ(verdict_for_word(mode, "ทore"), (V{V::Fixed{"more", kAutoLayoutEngine}}));
    EXPECT_EQ(verdict_for_word(mode, "8iับ"), (V{V::Fixed{"ครับ", kAutoLayoutEngine}}));
    // Without its ค the Thai part would be สวัสดี, a tempting spelling fix, but it would leave the
    // x in front of another word.
    EXPECT_EQ(verdict_for_word(mode, "xสวัสดคี"), V{V::Nothing{}});
  }
  // The counterpart: a word in one script still gets its spelling fixed.
  EXPECT_EQ(verdict_for_word(AiMode::OfflineOnly, std::string(kMisspelt)),
            (V{V::Fixed{std::string(kFixed), kAutoSpaceEngine}}));
}

TEST_F(AutoSpaceFlow, AfterAPauseALayoutConversionIsAppliedAndTheBuffersFollow) {
  (void)state.push_recent_text("hi");
  // These five letters lie on the keys w, o, r, l and d.
  const std::uint64_t seq = user_typed("ไนพสก");
  DiagCapture diag;
  pause_fix_task(t.app, seq);
  t.clock.advance(kPauseFixDelay - milliseconds(1));
  t.runtime.run_until_idle();
  EXPECT_EQ(t.desktop.field(), "ไนพสก|") << "acted before the pause was over";
  t.clock.advance(milliseconds(1));
  t.runtime.run_until_idle();
  EXPECT_EQ(t.desktop.field(), "world|");
  EXPECT_EQ(diag.lines().front(), "[Quillora] Auto fixed after pause: ไนพสก -> world (auto-layout, 2 ms)\n");
  EXPECT_EQ(state.copy_word_buffer(), "");
  // The recent text takes in the converted word and not the letters typed, so what reads it later
  // sees what the field shows.
  EXPECT_EQ(state.copy_recent_text(), "hi world ");
}

TEST_F(AutoSpaceFlow, AfterAPauseASpellingFixWaitsForTheSpace) {
  const std::uint64_t seq = user_typed(kMisspelt);
  pause_fix_task(t.app, seq);
  t.clock.advance(kPauseFixDelay);
  t.runtime.run_until_idle();
  EXPECT_EQ(t.desktop.field(), std::string(kMisspelt) + "|");
  // The filter drops the spelling verdict, and the dropped run must not flash the pill either.
  EXPECT_TRUE(t.backend.events_named("hud-state").empty());
}

TEST_F(AutoSpaceFlow, APauseRunActsOnlyWhenNothingHappenedSinceItsKey) {
  struct Case {
    const char* name;
    std::function<void(AutoSpaceFlow&)> meanwhile;
  };
  // The last two cases change the buffer and leave the key count as it was, so it is the word
  // itself that has to stop the run.
  const Case cases[] = {
      {"a key arrived", [](AutoSpaceFlow& f) { f.keys_came(); }},
      {"a fix runs", [](AutoSpaceFlow&) { FIX_IN_PROGRESS().store(true); }},
      {"Auto Space was turned off", [](AutoSpaceFlow& f) { f.t.auto_fix_on_space = false; }},
      {"no typing tap", [](AutoSpaceFlow&) { TAP_STATE().store(nullptr); }},
      {"one character left",
       [](AutoSpaceFlow& f) {
         (void)f.state.take_word_buffer();
         (void)f.state.append_typed_chars("็", false);
       }},
      {"white space in the word", [](AutoSpaceFlow& f) { (void)f.state.append_typed_chars(" x", false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)state.take_word_buffer();
    t.desktop.set_field("|");
    const std::uint64_t seq = user_typed("ไนพสก");
    pause_fix_task(t.app, seq);
    c.meanwhile(*this);
    // Forgets what was recorded during the set-up, so that a key found below can come only from
    // the run.
    t.desktop.clear_posted_keys();
    t.clock.advance(kPauseFixDelay);
    t.runtime.run_until_idle();
    EXPECT_TRUE(t.desktop.posted_keys().empty());
    EXPECT_TRUE(t.backend.events_named("hud-state").empty());
    // Puts back what the cases change, or the next one could pass because of this one's flag.
    FIX_IN_PROGRESS().store(false);
    t.auto_fix_on_space = true;
    TAP_STATE().store(&state);
  }
}

TEST_F(AutoSpaceFlow, ASpaceRunTypesNothingWhileAnotherFlowRuns) {
  t.desktop.set_field(std::string(kMisspelt) + " |");
  FIX_IN_PROGRESS().store(true);
  // The key count is current and the field ends in the word and a Space, so the flag is the one
  // thing that can stop this run.
  auto_fix_flow(t.app, std::string(kMisspelt), "", EVENT_SEQ().load(), false);
  EXPECT_EQ(t.desktop.field(), std::string(kMisspelt) + " |");
  EXPECT_TRUE(t.desktop.posted_keys().empty());
  EXPECT_TRUE(FIX_IN_PROGRESS().load()) << "the other flow's flag";
  EXPECT_EQ(AUTO_FIX_IN_FLIGHT().load(), 0);
}

TEST_F(AutoSpaceFlow, AClickThatMovedTheCaretBeforeTheVerdictPastesNothing) {
  t.desktop.set_field(std::string(kMisspelt) + " more text|");
  const std::uint64_t seq = EVENT_SEQ().load();
  // The user clicked into other text; clicks do not count as keys.
  t.desktop.set_field("ขอบคุน more |text");
  // The count has not moved, so the run cannot learn of the click from it. The text before the
  // caret, "ขอบคุน more ", no longer ends in the word and its Space, and that must stop the paste.
  auto_fix_flow(t.app, std::string(kMisspelt), "", seq, false);
  EXPECT_EQ(t.desktop.field(), "ขอบคุน more |text");
  t.desktop.set_field("ขอบ|คุน more text");
  // Here the caret stands inside the word, with three of its letters before it.
  auto_fix_flow(t.app, std::string(kMisspelt), "", seq, false);
  EXPECT_EQ(t.desktop.field(), "ขอบ|คุน more text");
  EXPECT_EQ(t.desktop.field_state().text, u"ขอบคุน more text");
  EXPECT_TRUE(t.desktop.posted_keys().empty());
}

}  // namespace
}  // namespace quillora::testing
