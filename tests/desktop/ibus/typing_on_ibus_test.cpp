// The program's typing integration on the input method, end to end: the
// program in a session with ibus-daemon picks the input method by itself,
// and keys typed with XTest reach the test application through its engine,
// on X11 or (TYPING_ON_WAYLAND) as a Wayland client under weston.
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "desktop/ibus/ibus_desktop.h"
#include "desktop/input_source_ids.h"
#include "memory/word_counts.h"
#include "desktop/x11/program_on_x11.h"
#include "support/desktop_session.h"
#include "support/eventually.h"
#include "support/ibus_session.h"
#include "base/text.h"
#include "typing/last_fix.h"
#include "typing/suggestion_state.h"
#include "typing/typing_state.h"

namespace quillora::testing {
namespace {

const bool kEnvironments =
    (add_program_on_x11_environments({.input_method = true, .wayland = TYPING_ON_WAYLAND != 0}), true);

// สวัสดีคยบ typed in the Thai mode: Auto Space makes it สวัสดีครับ.
constexpr const char* kMisspeltKeys = "l;ylfu8p[";
constexpr const char* kMisspelt = "สวัสดีคยบ";
constexpr const char* kFixed = "สวัสดีครับ";

class TypingOnIbus : public ::testing::Test {
 protected:
  void SetUp() override {
    // A library call the engine misuses (an object freed under it) says so
    // only in a critical warning: here it ends the test.
    g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_FATAL_MASK | G_LOG_LEVEL_CRITICAL));
    ASSERT_TRUE(eventually([] { return !FIX_IN_PROGRESS().load(); }));
  }

  void use(bool auto_space) { program.use_low_level(auto_space); }
  void start_in(const std::string& widget) { program.start_in(widget); }
  bool text_becomes(const std::string& widget, const std::string& text) { return program.text_becomes(widget, text); }
  ibus::IbusDesktop& desktop() { return dynamic_cast<ibus::IbusDesktop&>(program.app().desktop()); }
  std::size_t emitted(std::string_view name) { return program.backend().events_named(name).size(); }
  bool tab_seen() {
    return std::ranges::count(program.target().seen(), std::string("! key Tab")) > 0;
  }

  ProgramOnX11& program = ProgramOnX11::get();
};

TEST_F(TypingOnIbus, TheProgramTypesThroughItsOwnEngine) {
  const auto lines = program.log_lines();
  EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& line) {
    return line.starts_with("[Quillora] the typing integration works through the input method (IBus)");
  }));
  EXPECT_EQ(ibus_engine_in_use(), "quillora");
  // Where the shell can grab no keys, the shortcuts come through the engine.
  EXPECT_EQ(program.app().desktop().shortcuts_through_tap(), program.session().wayland);
}

// Auto Space at the Low level, from either mode, then the undo shortcut;
// the engine is in the Thai mode after either fix.
TEST_F(TypingOnIbus, AutoSpaceFixesTheWordAndTheUndoShortcutPutsItBack) {
  struct Case {
    bool thai;
    std::string keys;
    std::string fixed;
    std::string undone;
  };
  const Case cases[] = {
      {true, std::string(kMisspeltKeys) + " ", std::string(kFixed) + " ", std::string(kMisspelt) + " "},
      {false, "l;ylfu ", "สวัสดี ", "l;ylfu "},
  };
  use(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    start_in("view");
    program.type_thai(c.thai);
    program.type_keys(c.keys);
    EXPECT_TRUE(text_becomes("view", c.fixed)) << program.text_of("view");
    EXPECT_TRUE(eventually([&] { return desktop().engine().input_source() == kThaiInputSourceId; }));
    ASSERT_TRUE(eventually([] { return !FIX_IN_PROGRESS().load(); }));

    program.press_shortcut("KeyU");
    EXPECT_TRUE(text_becomes("view", c.undone)) << program.text_of("view");
    ASSERT_TRUE(eventually([] { return !FIX_IN_PROGRESS().load(); }));
  }
}

// After a US to Thai fix the next keys type Thai; the user's own layout
// switch (the keyboard map's group switch key, as the desktop is set up)
// brings English back at the very next key, and Thai again.
TEST_F(TypingOnIbus, AfterTheLayoutFixTheNextUsKeysTypeThaiAndTheUsersToggleKeySwitchesBackAndForth) {
  set_session_layouts(true);
  use(true);
  start_in("view");
  program.type_thai(false);
  program.type_keys("l;ylfu ");
  ASSERT_TRUE(text_becomes("view", "สวัสดี ")) << program.text_of("view");
  ASSERT_TRUE(eventually([] { return !FIX_IN_PROGRESS().load(); }));
  program.type_keys("8p");  // คย in the Thai mode
  EXPECT_TRUE(text_becomes("view", "สวัสดี คย")) << program.text_of("view");

  program.press_key("ISO_Next_Group");
  program.type_keys("ok");
  EXPECT_TRUE(text_becomes("view", "สวัสดี คยok")) << program.text_of("view");
  EXPECT_EQ(desktop().engine().input_source(), kUsInputSourceId);
  program.press_key("ISO_Next_Group");
  program.type_keys("8p");
  EXPECT_TRUE(text_becomes("view", "สวัสดี คยokคย")) << program.text_of("view");
  EXPECT_EQ(desktop().engine().input_source(), kThaiInputSourceId);
  set_session_layouts();
}

// Through the input method the fix shortcuts send no key: the selection,
// else the line the application reports, is replaced by the engine, and
// the undo puts it back the same way.
TEST_F(TypingOnIbus, TheFixShortcutsReplaceTheSelectionOrTheLineWithoutAKey) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::pair<int, int>> selection;  // else the caret at the end
    const char* shortcut;
    std::string fixed;
  };
  const Case cases[] = {
      {"a selected misspelt word", "ab กินข่าว cd", std::pair{3, 10}, "KeyF", "ab กินข้าว cd"},
      {"a line with nothing selected", "กินข่าว", std::nullopt, "KeyF", "กินข้าว"},
      {"wrong-layout text", "l;ylfu", std::nullopt, "KeyL", "สวัสดี"},
  };
  use(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A field of its own: the engine forgets what it typed into the last.
    program.focus("entry");
    start_in("view");
    program.set_text("view", c.text);
    const auto [from, to] = c.selection.value_or(std::pair{0, 0});
    const int end = static_cast<int>(to_code_points(c.text).size());
    const std::string select = c.selection ? std::to_string(from) + " " + std::to_string(to)
                                           : std::to_string(end) + " " + std::to_string(end);
    ASSERT_EQ(program.target().command("select view " + select), "ok");
    program.target().forget_seen();
    program.press_shortcut(c.shortcut);
    EXPECT_TRUE(text_becomes("view", c.fixed)) << program.text_of("view");
    ASSERT_TRUE(eventually([] { return !FIX_IN_PROGRESS().load(); }));
    program.press_shortcut("KeyU");
    EXPECT_TRUE(text_becomes("view", c.text)) << program.text_of("view");
    ASSERT_TRUE(eventually([] { return !FIX_IN_PROGRESS().load(); }));
    // Only the shortcut's own modifiers reached the application as keys.
    for (const std::string& line : program.target().seen()) {
      EXPECT_TRUE(!line.starts_with("! key ") || line == "! key Super_L" || line == "! key Shift_L") << line;
    }
  }
}

// The word before the caret selected, the fix works on just that word.
TEST_F(TypingOnIbus, ThePreviousWordSelectedAFixWorksOnJustThatWord) {
  use(false);
  program.focus("entry");
  start_in("view");
  program.set_text("view", "กินข่าว กินข่าว");
  ASSERT_EQ(program.target().command("select view 15 15"), "ok");
  program.press_shortcut("BracketLeft");
  EXPECT_TRUE(eventually([&] { return program.target().command("selection view") == "8 15"; }))
      << program.target().command("selection view");
  ASSERT_TRUE(eventually([] { return !FIX_IN_PROGRESS().load(); }));
  program.press_shortcut("KeyF");
  EXPECT_TRUE(text_becomes("view", "กินข่าว กินข้าว")) << program.text_of("view");
  ASSERT_TRUE(eventually([] { return !FIX_IN_PROGRESS().load(); }));
}

// Where the application gives the engine no text, each shortcut says on the
// HUD that it cannot, and nothing is typed.
TEST_F(TypingOnIbus, WhereTheApplicationGivesNoTextEachShortcutSaysItCannot) {
  use(false);
  start_in("terminal");
  program.set_text("terminal", "กินข่าว");
  record_last_fix("กินข่าว", "กินข้าว", false);
  for (const char* shortcut : {"KeyF", "KeyL", "KeyU", "BracketLeft"}) {
    SCOPED_TRACE(shortcut);
    const std::size_t errors = emitted("fix-error");
    program.press_shortcut(shortcut);
    EXPECT_TRUE(eventually([&] { return emitted("fix-error") > errors; }));
    ASSERT_TRUE(eventually([] { return !FIX_IN_PROGRESS().load(); }));
  }
  EXPECT_EQ(program.text_of("terminal"), "กินข่าว");
  (void)take_last_fix();
}

// Tab types the offer and Super+1 the first completion, neither reaching
// the application; once the offer went a Tab is the application's again. On
// Wayland the input method's list shows the completions (the program's
// window cannot stand beside a Wayland application's caret).
TEST_F(TypingOnIbus, ACompletionIsOfferedAndTabOrSuper1TypesIt) {
  struct Case {
    const char* key;
    std::initializer_list<const char*> modifiers;
  };
  const Case cases[] = {{"Tab", {}}, {"1", {"Super_L"}}};
  use(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    start_in("view");
    program.type_thai(true);
    const std::size_t pills = emitted("suggest-show");
    program.type_keys("l;yl");  // สวัส
    ASSERT_TRUE(text_becomes("view", "สวัส")) << program.text_of("view");
    ASSERT_TRUE(eventually([] { return TAP_STATE().load()->copy_word_buffer() == "สวัส"; }));
    ASSERT_TRUE(eventually([&] {
      const std::optional<SuggestionState> current = snapshot_suggestion_state();
      return current && current->seq == EVENT_SEQ().load() && !current->options.empty();
    }));
    const std::optional<SuggestionState> offer = snapshot_suggestion_state();
    ASSERT_TRUE(offer);
    EXPECT_EQ(emitted("suggest-show") > pills, !program.session().wayland);

    program.target().forget_seen();
    program.press_key(c.key, c.modifiers);
    const std::string accepted = "สวัส" + offer->options.front();
    EXPECT_TRUE(text_becomes("view", accepted)) << program.text_of("view");
    ASSERT_TRUE(eventually([] { return !FIX_IN_PROGRESS().load() && !snapshot_suggestion_state(); }));
    EXPECT_FALSE(tab_seen());

    program.press_key("Tab");
    EXPECT_TRUE(text_becomes("view", accepted + "\t")) << program.text_of("view");
  }
}

// A click on the floating keyboard types its character into the focused
// application through the engine, in either mode.
TEST_F(TypingOnIbus, TheFloatingKeyboardTypesIntoTheFocusedApplication) {
  use(false);
  for (const bool thai : {false, true}) {
    SCOPED_TRACE(thai);
    start_in("view");
    program.type_thai(thai);
    program.type_keys("l;");
    const std::string typed = thai ? "สว" : "l;";
    ASSERT_TRUE(text_becomes("view", typed)) << program.text_of("view");
    for (const char* key : {"ก", "๊", "a"}) {
      const CommandProbe click = program.backend().call_command("keymap_type", Json{{"text", key}});
      ASSERT_TRUE(click.wait_for_answer());
      EXPECT_EQ(click.answer(), CommandAnswer::value("null"));
    }
    EXPECT_TRUE(text_becomes("view", typed + "ก๊a")) << program.text_of("view");
  }
}

// The application sends the engine no keys of a password entry: nothing is
// fixed there, and the tap counts none of them.
TEST_F(TypingOnIbus, NothingInAPasswordEntryIsChangedAndNoKeyReachesTheTap) {
  use(true);
  program.type_thai(false);
  start_in("password");
  const std::size_t glows = emitted("glow-show");
  const std::uint64_t seq = EVENT_SEQ().load();
  program.type_keys("l;ylfu ");
  ASSERT_TRUE(text_becomes("password", "l;ylfu "));

  // A key in an ordinary entry reaches the tap after those before it.
  start_in("entry");
  program.press_key("Escape");
  ASSERT_TRUE(eventually([&] { return EVENT_SEQ().load() > seq; }));
  EXPECT_EQ(EVENT_SEQ().load(), seq + 1);
  EXPECT_EQ(program.text_of("password"), "l;ylfu ");
  EXPECT_EQ(emitted("glow-show"), glows);
}

// A password typed at a terminal's prompt looks like any other text; a GTK 3
// entry with hidden text says nothing of it to IBus on GNOME's path (here,
// typing to IBus itself, it sends no key at all), but the accessibility bus
// names it a password text. Neither's words are counted.
TEST_F(TypingOnIbus, WordsTypedInATerminalOrAHiddenEntryAreNeverCounted) {
  use(false);  // word prediction counts each finished word
  struct Case {
    const char* where;
    std::vector<std::string> make_hostile;
    std::string widget;
    std::vector<std::string> make_ordinary;
    bool counted;
  };
  const Case cases[] = {
      {"an ordinary entry", {}, "entry", {}, true},
      {"a terminal", {}, "terminal", {}, false},
      {"an entry with hidden text and no purpose", {"secret entry on"}, "entry", {"secret entry off"}, false},
  };
  const std::string keys = "hello world ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    program.type_thai(false);
    program.set_text(c.widget, "");
    for (const std::string& command : c.make_hostile) ASSERT_EQ(program.target().command(command), "ok") << command;
    start_in(c.widget);
    const std::string counts_before = word_counts_file();
    const std::uint32_t hello_before = WORD_COUNTS().count_of("hello");
    program.type_keys(keys);
    EXPECT_TRUE(text_becomes(c.widget, keys)) << program.text_of(c.widget);
    for (const std::string& command : c.make_ordinary) ASSERT_EQ(program.target().command(command), "ok") << command;
    if (c.counted) {
      EXPECT_TRUE(eventually([&] { return WORD_COUNTS().count_of("hello") > hello_before; }));
      continue;
    }
    // A key in an ordinary field reaches the tap after those before it.
    start_in("view");
    const std::uint64_t seq = EVENT_SEQ().load();
    program.press_key("Escape");
    ASSERT_TRUE(eventually([&] { return EVENT_SEQ().load() > seq; }));
    EXPECT_EQ(WORD_COUNTS().count_of("hello"), hello_before);
    EXPECT_EQ(word_counts_file(), counts_before);
  }
}

}  // namespace
}  // namespace quillora::testing
