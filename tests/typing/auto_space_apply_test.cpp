#include "typing/auto_space_apply.h"

#include <gtest/gtest.h>

#include "app/run.h"
#include "support/diag_capture.h"
#include "support/test_app.h"
#include "typing/accessibility.h"
#include "typing/last_fix.h"
#include "typing/typing_state.h"

namespace quillora::testing {
namespace {

using std::chrono::milliseconds;

class AutoSpaceApply : public ::testing::Test {
 protected:
  AutoSpaceApply() {
    t.desktop.set_accessibility_trusted(true);
    t.desktop.open_app();
    t.desktop.copy_to_clipboard("the user's");
    (void)take_last_fix();
  }
  ~AutoSpaceApply() override { FIX_IN_PROGRESS().store(false); }

  std::uint64_t seq() const { return EVENT_SEQ().load(); }

  TestApp t;
};

TEST_F(AutoSpaceApply, AfterASpaceReplacesWordSpaceAndTailWithoutAKeyOrTheClipboard) {
  t.desktop.set_field("ab คยบ ที่x|");
  t.desktop.set_input_sources({"com.apple.keylayout.Thai"});
  DiagCapture diag;
  const FixResult fix{"คยบ", "ครับ", "auto-space", 2};

  ASSERT_TRUE(apply_auto_fix(t.app, fix, "ที่x", seq(), true));

  EXPECT_EQ(t.desktop.field(), "ab ครับ ที่x|");
  // Nothing the user could type into, and nothing of theirs is touched.
  EXPECT_TRUE(t.desktop.posted_keys().empty());
  EXPECT_EQ(t.desktop.clipboard(), "the user's");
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
  EXPECT_EQ(t.backend.fake_window("glow")->position(), (LogicalPosition{100 + 3 * 8 - 18, 200 - 18}));
}

TEST_F(AutoSpaceApply, AfterAPauseReplacesOnlyTheWordAndSwitchesTheLayout) {
  t.desktop.set_field("l;ylfu|");
  t.desktop.set_input_sources({"com.apple.keylayout.US", "com.apple.keylayout.Thai"});
  DiagCapture diag;
  ASSERT_TRUE(apply_auto_fix(t.app, {"l;ylfu", "สวัสดี", "auto-layout", 2}, "", seq(), false));
  t.backend.pump_main();
  EXPECT_EQ(t.desktop.field(), "สวัสดี|");
  EXPECT_TRUE(t.desktop.posted_keys().empty());
  EXPECT_EQ(diag.lines(),
            (std::vector<std::string>{"[Quillora] Auto fixed after pause: l;ylfu -> สวัสดี (auto-layout, 2 ms)\n",
                                      "[Quillora] Switched keyboard layout to th\n"}));
  EXPECT_EQ(t.desktop.selected_input_source(), "com.apple.keylayout.Thai");
  EXPECT_EQ(t.backend.events_named("hud-state").back().payload_json(),
            R"({"status":"done","message":"Auto Layout • สวัสดี"})");
  EXPECT_FALSE(take_last_fix()->with_space);
}

// The keys typed after the Space of a word fixed out of the wrong layout
// are the next word's, meant in the new layout: the tail typed before the
// switch is retyped in it, and the layout switches with the replacement.
TEST_F(AutoSpaceApply, AfterASpaceALayoutFixRetypesTheTailInTheNewLayoutAndSwitchesWithTheReplacement) {
  struct Case {
    std::string field;
    FixResult fix;
    std::string tail;
    std::string after;
    std::string source;
  };
  const Case cases[] = {
      {"l;ylfu 8i|", {"l;ylfu", "สวัสดี", "auto-layout", 2}, "8i", "สวัสดี คร|", "com.apple.keylayout.Thai"},
      {"้ำสสน ทo|", {"้ำสสน", "hello", "auto-layout", 2}, "ทo", "hello mo|", "com.apple.keylayout.US"},
      // No switch: the tail stays as typed.
      {"คยบ 8i|", {"คยบ", "ครับ", "auto-space", 2}, "8i", "ครับ 8i|", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    t.desktop.set_field(c.field);
    t.desktop.set_input_sources({"com.apple.keylayout.US", "com.apple.keylayout.Thai"});
    t.desktop.select_input_source(c.source.empty() ? "com.apple.keylayout.US" : "com.apple.keylayout.Thai");
    const std::string before = *t.desktop.selected_input_source();
    ASSERT_TRUE(apply_auto_fix(t.app, c.fix, c.tail, seq(), true));
    EXPECT_EQ(t.desktop.field(), c.after);
    // Switched by the replacement itself, before the main thread runs.
    EXPECT_EQ(t.desktop.selected_input_source(), c.source.empty() ? before : c.source);
    t.backend.pump_main();
  }
}

// Where the text cannot be changed but the input method would reach it, the
// main window says how to turn that on, once per application until a fix
// lands again.
TEST_F(AutoSpaceApply, AnApplicationOnlyTheInputMethodReachesIsToldOfOnce) {
  const FixResult fix{"คยบ", "ครับ", "auto-space", 2};
  t.desktop.set_field("คยบ |");
  ASSERT_TRUE(apply_auto_fix(t.app, fix, "", seq(), true));
  t.desktop.set_field("คยx |");
  ASSERT_FALSE(apply_auto_fix(t.app, fix, "", seq(), true));
  EXPECT_TRUE(t.backend.events_named("fix-error").empty());

  t.desktop.set_text_unchangeable(true);
  t.desktop.set_field("คยบ |");
  for (int attempt = 0; attempt < 2; ++attempt) ASSERT_FALSE(apply_auto_fix(t.app, fix, "", seq(), true));
  EXPECT_EQ(t.desktop.field(), "คยบ |");
  ASSERT_EQ(t.backend.events_named("fix-error").size(), 1u);
  EXPECT_EQ(t.backend.events_named("fix-error")[0].payload.get<std::string>(), kInputMethodReachesIt);
}

// Marks without a base, long words and text past U+FFFF are replaced
// exactly: the replacement counts the text itself, never caret steps.
TEST_F(AutoSpaceApply, ReplacesExactlyTheWordWhateverItsCharacters) {
  struct Case {
    std::string before;
    std::string original;
    std::string fixed;
    bool with_space;
  };
  const Case cases[] = {
      {"ok ", "\u0E49\u0E33\u0E2A\u0E2A\u0E19", "hello", true},  // hello on Thai keys: a tone mark first
      {"", "\u0E34\u0E48", "x", false},                               // only marks
      {"x ", "\u0E34\u0E48", "y", true},
      {"", "ที่นี่", "ทีนี่", false},
      {"a ", std::string(70, 'a'), "b", true},
      {"", "\U0001F600ab", "ab", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.original);
    const std::string space = c.with_space ? " " : "";
    t.desktop.set_field(c.before + c.original + space + "|");
    ASSERT_TRUE(apply_auto_fix(t.app, {c.original, c.fixed, "ollama • m", 5}, "", seq(), c.with_space));
    EXPECT_EQ(t.desktop.field(), c.before + c.fixed + space + "|");
  }
  EXPECT_TRUE(t.desktop.posted_keys().empty());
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
      {"the caret went to other text", "คยบ abc d|", 0, false},
      {"the user selected text", "[คยบ ]", 0, false},
      {"the user deleted the Space", "คยบ|", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t.desktop.set_field(c.field);
    FIX_IN_PROGRESS().store(c.other_flow);
    const std::uint64_t generation = FIX_GENERATION().load();
    DiagCapture diag;
    EXPECT_FALSE(apply_auto_fix(t.app, {"คยบ", "ครับ", "auto-space", 2}, "", seq() - c.seq_moved, true));
    EXPECT_EQ(t.desktop.field(), c.field);
    // A fix the text refused says why; one that never started says nothing.
    const bool refused = c.seq_moved == 0 && !c.other_flow;
    EXPECT_EQ(std::ranges::count(diag.lines(), "[Quillora] Auto Space did not fix คยบ -> ครับ: the text around the "
                                               "caret is no longer the text replaced, or the selection changed\n"),
              refused ? 1 : 0);
    EXPECT_EQ(FIX_IN_PROGRESS().load(), c.other_flow) << "the flag is left as it was";
    EXPECT_EQ(FIX_GENERATION().load(), generation);
    FIX_IN_PROGRESS().store(false);
  }
  EXPECT_TRUE(t.desktop.posted_keys().empty());
  EXPECT_TRUE(t.backend.events_named("hud-state").empty());
  EXPECT_FALSE(take_last_fix());
}

// The word's first keys reached the application unseen: fixing the rest
// would leave a word in two scripts.
TEST_F(AutoSpaceApply, AWordSeenOnlyInPartIsLeftAsTyped) {
  struct Case {
    const char* field;
    const char* original;
    const char* fixed;
    const char* tail;
    const char* after;  // the field once the fix ran
  };
  const Case cases[] = {
      {"l;ylfu |", ";ylfu", "วัสดี", "", "l;ylfu |"},
      {"สวัสดีคยบ |", "คยบ", "ครับ", "", "สวัสดีคยบ |"},
      {"xคยบ ab|", "คยบ", "ครับ", "ab", "xคยบ ab|"},
      // After a word boundary the word is whole.
      {"(คยบ |", "คยบ", "ครับ", "", "(ครับ |"},
      {"x คยบ |", "คยบ", "ครับ", "", "x ครับ |"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    t.desktop.set_field(c.field);
    DiagCapture diag;
    const bool fixed = apply_auto_fix(t.app, {c.original, c.fixed, "auto-space", 2}, c.tail, seq(), true);
    EXPECT_EQ(t.desktop.field(), c.after);
    EXPECT_EQ(fixed, std::string_view(c.after) != c.field);
    if (!fixed) {
      EXPECT_EQ(diag.lines(), (std::vector<std::string>{"[Quillora] Auto Space did not fix " + std::string(c.original) +
                                                        " -> " + c.fixed + ": the word goes on before what was seen of it\n"}));
    }
    FIX_IN_PROGRESS().store(false);
  }
}

TEST_F(AutoSpaceApply, TheTailTypedMeanwhileMovesWithTheFix) {
  // The flow saw "ab"; by the replacement the user had typed "c" too.
  t.desktop.set_field("คยบ abc|");
  ASSERT_TRUE(apply_auto_fix(t.app, {"คยบ", "ครับ", "auto-space", 2}, "ab", seq(), true));
  EXPECT_EQ(t.desktop.field(), "ครับ abc|");
  // The user's next key types after the tail.
  t.desktop.type("d");
  EXPECT_EQ(t.desktop.field(), "ครับ abcd|");
}

TEST_F(AutoSpaceApply, DoesNothingWhereTheTextCannotBeReadOrChanged) {
  for (const SimAxMode mode : {SimAxMode::NoTree, SimAxMode::SecureField, SimAxMode::Hung}) {
    SCOPED_TRACE(static_cast<int>(mode));
    t.desktop.open_app(mode);
    t.desktop.set_field("คยบ |");
    DiagCapture diag;
    EXPECT_FALSE(apply_auto_fix(t.app, {"คยบ", "ครับ", "auto-space", 2}, "", seq(), true));
    EXPECT_EQ(t.desktop.field(), "คยบ |");
    EXPECT_FALSE(FIX_IN_PROGRESS().load());
    for (const std::string& line : diag.lines()) {
      EXPECT_FALSE(line.starts_with("[Quillora] Auto fixed")) << "for a fix that did not land: " << line;
    }
  }
  EXPECT_TRUE(t.desktop.posted_keys().empty());
  EXPECT_TRUE(t.backend.events_named("fix-completed").empty());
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

// A quit at any moment after a fix: each task the fix left for later (the
// glow, the HUD going back to idle after 1.1 s) runs while the application
// exists or never; none is left to run once run() has returned.
TEST(AutoSpaceFixThenQuit, NoTaskOfTheFixOutlivesTheApplication) {
  for (const int moment : {0, 100, 219, 220, 1000, 1099, 1100, 1101, 1320, 3000}) {
    SCOPED_TRACE(::testing::Message() << "quit " << moment << " ms after the fix");
    ManualClock clock;
    ManualRuntime runtime{clock};
    FakeBackend backend;
    FakeTypingIntegration typing;
    SimDesktop desktop{clock};
    std::atomic<bool> auto_fix_on_space{true}, ghost_text_enabled{false}, preserve_chat_slang{false};
    desktop.set_accessibility_trusted(true);
    desktop.open_app();
    desktop.set_field("ab คยบ ที่x|");
    StartupParts parts{.typing = typing,
                       .desktop = desktop,
                       .flags = {auto_fix_on_space, ghost_text_enabled, preserve_chat_slang}};
    App* running = nullptr;
    parts.started = [&running](App& app, const AppHandle&) { running = &app; };
    backend.while_running([&] {
      ASSERT_TRUE(apply_auto_fix(*running, {"คยบ", "ครับ", "auto-space", 2}, "ที่x", EVENT_SEQ().load(), true));
      clock.advance(std::chrono::milliseconds(moment));
      runtime.run_until_idle();
      backend.pump_main();
      backend.call_command("quit_app");
    });

    EXPECT_EQ(run(backend, runtime, std::move(parts)), 0);
    EXPECT_EQ(desktop.field(), "ab ครับ ที่x|");
    clock.advance(std::chrono::seconds(10));
    EXPECT_EQ(runtime.queued(), 0u) << "a task would reach the application that has gone";
    (void)take_last_fix();
  }
}

}  // namespace
}  // namespace quillora::testing
