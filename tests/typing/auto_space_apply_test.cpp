#include "typing/auto_space_apply.h"

#include <gtest/gtest.h>

#include "support/diag_capture.h"
#include "support/test_app.h"
#include "typing/key_synthesis.h"
#include "typing/last_fix.h"
#include "typing/typing_state.h"

namespace quillora::testing {
namespace {

using std::chrono::milliseconds;

// A key-down the program posted: its key code and whether Shift or Command
// came with it.
std::string key_name(const KeyEvent& key) {
  std::string name = (key.flags & kFlagCommand) != 0 ? "Cmd+" : (key.flags & kFlagShift) != 0 ? "Shift+" : "";
  switch (key.key_code) {
    case keys::kLeft:
      return name + "Left";
    case keys::kRight:
      return name + "Right";
    case keys::kV:
      return name + "V";
    default:
      return name + std::to_string(key.key_code);
  }
}

class AutoSpaceApply : public ::testing::Test {
 protected:
  AutoSpaceApply() {
    t.desktop.set_accessibility_trusted(true);
    t.desktop.open_app();
    t.desktop.copy_to_clipboard("the user's");
    (void)take_last_fix();
  }
  ~AutoSpaceApply() override { FIX_IN_PROGRESS().store(false); }

  // The key-downs posted, by name, each pressed key once.
  std::vector<std::string> presses() const {
    std::vector<std::string> names;
    for (const SimPostedKey& posted : t.desktop.posted_keys()) {
      if (posted.event.down) names.push_back(key_name(posted.event));
    }
    return names;
  }
  static std::vector<std::string> repeat(const std::string& name, std::size_t times) {
    return std::vector<std::string>(times, name);
  }
  static std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  }
  std::uint64_t seq() const { return EVENT_SEQ().load(); }

  TestApp t;
};

TEST_F(AutoSpaceApply, AfterASpaceStepsOverTheTailReplacesWordAndSpaceAndComesBack) {
  t.desktop.set_field("ab คยบ ที่x|");
  t.desktop.set_input_sources({"com.apple.keylayout.Thai"});
  DiagCapture diag;
  const FixResult fix{"คยบ", "ครับ", "auto-space", 2};
  const TimePoint start = t.clock.now();
  // The busy flag outlasts the last Right press by the settle: 2 + 4 + 2
  // presses of 15 ms, the paste's Cmd+V and its 30 ms settle end at 165 ms.
  std::optional<bool> held_after_last_key;
  t.clock.call_at(start + milliseconds(215), [&] { held_after_last_key = FIX_IN_PROGRESS().load(); });

  ASSERT_TRUE(apply_auto_fix(t.app, fix, "ที่x", seq(), true));

  EXPECT_EQ(t.desktop.field(), "ab ครับ ที่x|");
  // The tail's marks take no step; the word's three steps and its Space.
  EXPECT_EQ(presses(), concat({repeat("Left", 2), repeat("Shift+Left", 4), {"Cmd+V"}, repeat("Right", 2)}));
  EXPECT_EQ(held_after_last_key, true);
  EXPECT_FALSE(FIX_IN_PROGRESS().load());
  EXPECT_EQ(diag.lines(), std::vector<std::string>{"[Quillora] Auto fixed: คยบ -> ครับ (auto-space, 2 ms)\n"});
  EXPECT_EQ(t.backend.events_named("hud-state").back().payload_json(),
            R"({"status":"done","message":"Auto Space • ครับ"})");
  ASSERT_EQ(t.backend.events_named("fix-completed").size(), 1u);
  EXPECT_EQ(t.backend.events_named("fix-completed")[0].payload["engine"], "auto-space");
  EXPECT_TRUE(t.backend.events_named("fix-completed")[0].payload["id"].get<std::string>().ends_with("-autospace"));
  const std::optional<LastFix> last = take_last_fix();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->original, "คยบ");
  EXPECT_EQ(last->replacement, "ครับ");
  EXPECT_TRUE(last->with_space);

  // The glow covers the fixed word, which a Space and the tail follow.
  t.clock.advance(milliseconds(220));
  t.runtime.run_until_idle();
  t.backend.pump_main();
  EXPECT_EQ(t.desktop.clipboard(), "the user's");
  EXPECT_EQ(t.backend.fake_window("glow")->position(), (LogicalPosition{100 + 3 * 8 - 18, 200 - 18}));
}

TEST_F(AutoSpaceApply, AfterAPauseSelectsOnlyTheWordAndSwitchesTheLayout) {
  t.desktop.set_field("l;ylfu|");
  t.desktop.set_input_sources({"com.apple.keylayout.US", "com.apple.keylayout.Thai"});
  DiagCapture diag;
  ASSERT_TRUE(apply_auto_fix(t.app, {"l;ylfu", "สวัสดี", "auto-layout", 2}, "", seq(), false));
  t.backend.pump_main();
  EXPECT_EQ(t.desktop.field(), "สวัสดี|");
  EXPECT_EQ(presses(), concat({repeat("Shift+Left", 6), {"Cmd+V"}}));
  EXPECT_EQ(diag.lines(),
            (std::vector<std::string>{"[Quillora] Auto fixed after pause: l;ylfu -> สวัสดี (auto-layout, 2 ms)\n",
                                      "[Quillora] Switched keyboard layout to th\n"}));
  EXPECT_EQ(t.desktop.selected_input_source(), "com.apple.keylayout.Thai");
  EXPECT_EQ(t.backend.events_named("hud-state").back().payload_json(),
            R"({"status":"done","message":"Auto Layout • สวัสดี"})");
  EXPECT_FALSE(take_last_fix()->with_space);
}

TEST_F(AutoSpaceApply, SelectsOneStepPerCharacterUpToTheWordBuffersLimit) {
  struct Case {
    std::string original;
    bool with_space;
    std::size_t shift_lefts;
  };
  const Case cases[] = {
      {std::string(64, 'a'), false, 64},
      {std::string(64, 'a'), true, 65},
      {std::string(70, 'a'), false, 64},
      {"\u0E34\u0E48", false, 1},  // only marks
      {"\u0E34\u0E48", true, 2},
      {"ที่นี่", false, 2},  // the vowel and tone marks take no step
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.original);
    t.desktop.set_field(c.original + (c.with_space ? " |" : "|"));
    t.desktop.clear_posted_keys();
    ASSERT_TRUE(apply_auto_fix(t.app, {c.original, "x", "ollama • m", 5}, "", seq(), c.with_space));
    const std::vector<std::string> keys = presses();
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "Shift+Left"), static_cast<std::ptrdiff_t>(c.shift_lefts));
  }
  EXPECT_EQ(t.backend.events_named("hud-state").back().payload_json(),
            R"({"status":"done","message":"ollama • m • x"})");
}

TEST_F(AutoSpaceApply, DeclinesWithoutTouchingAnythingWhenTheWordIsNoLongerBeforeTheCaret) {
  struct Case {
    const char* name;
    const char* field;
    std::uint64_t seq_moved;
    bool other_flow;
  };
  const Case cases[] = {
      {"a key came", "คยบ |", 1, false},
      {"another flow holds the flag", "คยบ |", 0, true},
      {"a click moved the caret", "ค|ยบ ", 0, false},
      {"the caret went to other text", "คยบ abc|", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t.desktop.set_field(c.field);
    t.desktop.clear_posted_keys();
    FIX_IN_PROGRESS().store(c.other_flow);
    const std::uint64_t generation = FIX_GENERATION().load();
    EXPECT_FALSE(apply_auto_fix(t.app, {"คยบ", "ครับ", "auto-space", 2}, "", seq() - c.seq_moved, true));
    EXPECT_EQ(t.desktop.field(), c.field);
    EXPECT_TRUE(t.desktop.posted_keys().empty());
    EXPECT_EQ(FIX_IN_PROGRESS().load(), c.other_flow) << "the flag is left as it was";
    EXPECT_EQ(FIX_GENERATION().load(), generation);
    FIX_IN_PROGRESS().store(false);
  }
  EXPECT_TRUE(t.backend.events_named("hud-state").empty());
  EXPECT_FALSE(take_last_fix());
}

TEST_F(AutoSpaceApply, AFailedPasteLeavesTheWordUnselectedWithTheCaretWhereTheUserLeftIt) {
  t.desktop.set_field("คยบ ab|");
  t.desktop.fail_clipboard_writes("the clipboard is locked");
  DiagCapture diag;
  EXPECT_FALSE(apply_auto_fix(t.app, {"คยบ", "ครับ", "auto-space", 2}, "ab", seq(), true));
  EXPECT_EQ(t.desktop.field(), "คยบ ab|");
  EXPECT_FALSE(FIX_IN_PROGRESS().load());
  EXPECT_TRUE(diag.lines().empty());
  EXPECT_TRUE(t.backend.events_named("hud-state").empty());
  EXPECT_TRUE(t.backend.events_named("fix-completed").empty());
  // The user's next key types after the tail instead of replacing the word.
  t.desktop.type("c");
  EXPECT_EQ(t.desktop.field(), "คยบ abc|");
}

TEST(TextTypedAfterWord, GivesAShortTailAfterTheWordsSpace) {
  struct Case {
    std::string text;
    std::optional<std::string> tail;
  };
  const Case cases[] = {
      {"hi คยบ ab", "ab"},
      {"คยบ ที่นี่", "ที่นี่"},
      {"คยบ ", std::nullopt},            // nothing after the Space
      {"คยบ ab cd", std::nullopt},       // the last Space is not the word's
      {"xคยบ ab", "ab"},                 // only the end of the text before the Space counts
      {"คยx ab", std::nullopt},
      {"คยบ " + std::string(30, 'a'), std::string(30, 'a')},
      {"คยบ " + std::string(31, 'a'), std::nullopt},
      {"คยบ a\tb", std::nullopt},
      {"คยบ a\nb", std::nullopt},
      {"คยบab", std::nullopt},           // no Space at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_typed_after_word(c.text, "คยบ"), c.tail);
  }
}

}  // namespace
}  // namespace quillora::testing
