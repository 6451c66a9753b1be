// The program's typing integration on the real X11 desktop, end to end:
// keys typed with XTest into the test application, the program watching and
// changing its text there, read back through the application's own
// widgets.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "app/app_context.h"
#include "app/suggest_placement.h"
#include "base/files.h"
#include "desktop/x11/program_on_x11.h"
#include "desktop/x11/x11_desktop.h"
#include "memory/word_counts.h"
#include "support/child_process.h"
#include "support/eventually.h"
#include "typing/accessibility.h"
#include "typing/suggestion_accept.h"
#include "suggest/word_suggestions.h"
#include "typing/suggestion_state.h"
#include "typing/typing_state.h"
#include "typing/word_completion.h"

namespace quillora::testing {
namespace {

const bool kEnvironments = (add_program_on_x11_environments(), true);

// สวัสดีคยบ typed on a Kedmanee keyboard: Auto Space makes it สวัสดีครับ.
constexpr const char* kMisspeltKeys = "l;ylfu8p[";
constexpr const char* kMisspelt = "สวัสดีคยบ";
constexpr const char* kFixed = "สวัสดีครับ";

class TypingOnX11 : public ::testing::Test {
 protected:
  // The flows an earlier test started have posted their last key.
  void SetUp() override { ASSERT_TRUE(eventually([] { return !FIX_IN_PROGRESS().load(); })); }

  void use(bool auto_space) { program.use_low_level(auto_space); }
  void start_in(const std::string& widget) { program.start_in(widget); }
  // Spaces until one arrives in the widget's window, then an empty widget.
  void keyboard_reaches(const std::string& widget) {
    ASSERT_TRUE(eventually([&] {
      program.type_keys(" ");
      return eventually([&] { return program.text_of(widget) != ""; }, std::chrono::milliseconds(100));
    }));
    program.set_text(widget, "");
  }
  std::size_t emitted(std::string_view name) { return program.backend().events_named(name).size(); }
  bool text_becomes(const std::string& widget, const std::string& text) { return program.text_becomes(widget, text); }
  std::string tail(const std::string& widget, int characters) {
    return nlohmann::json::parse(program.target().command("tail " + widget + " " + std::to_string(characters)))
        .get<std::string>();
  }
  // `typed` typed into the emptied view in the US layout, and `options` on
  // offer for its last key (the first is what Tab types). The program
  // completes no such word itself, so no offer of its own can replace these
  // or take them down.
  void offer_after_typing(const std::string& typed, const std::vector<std::string>& options) {
    ASSERT_TRUE(word_suggestions(typed, word_count_of, kCompletionLimit).empty()) << typed;
    use(false);
    program.lock_group(0);
    start_in("view");
    program.type_keys(typed);
    ASSERT_TRUE(text_becomes("view", typed));
    // The offer answers the last key the tap counted.
    ASSERT_TRUE(eventually([&] { return TAP_STATE().load()->copy_word_buffer() == typed; }));
    set_suggestion_state(
        SuggestionState{.insert = options.front(), .options = options, .seq = EVENT_SEQ().load(), .is_phrase = false});
  }
  std::string clipboard() {
    return nlohmann::json::parse(program.target().command("clipboard")).get<std::string>();
  }

  ProgramOnX11& program = ProgramOnX11::get();
};

TEST_F(TypingOnX11, AutoSpaceFixesTheWordAtTheLowLevelAndTheUndoShortcutPutsItBack) {
  use(true);
  start_in("view");
  program.lock_group(1);
  const std::size_t glows = emitted("glow-show");
  program.type_keys(std::string(kMisspeltKeys) + " ");

  EXPECT_TRUE(text_becomes("view", std::string(kFixed) + " ")) << program.text_of("view");
  EXPECT_TRUE(eventually([&] { return emitted("glow-show") > glows; }));
  EXPECT_TRUE(eventually([&] {
    for (const EmittedEvent& event : program.backend().events_named("hud-state")) {
      if (event.payload["status"] == "done") return true;
    }
    return false;
  }));

  program.press_shortcut("KeyU");
  EXPECT_TRUE(text_becomes("view", std::string(kMisspelt) + " ")) << program.text_of("view");
}

// As the shell leaves them where no compositor blends transparent windows:
// unmapped until shown.
TEST_F(TypingOnX11, TheHudAndTheGlowAreShownWhileAFixShowsAndHiddenAfter) {
  use(true);
  start_in("view");
  program.lock_group(1);
  FakeWindow* hud = program.backend().fake_window(kHudWindow);
  FakeWindow* glow = program.backend().fake_window(kGlowWindow);
  ASSERT_TRUE(hud && glow);
  std::promise<void> hidden;
  ASSERT_TRUE(program.backend().post_to_main([&] {
    (void)hud->hide();
    (void)glow->hide();
    hidden.set_value();
  }));
  hidden.get_future().wait();

  program.type_keys(std::string(kMisspeltKeys) + " ");
  EXPECT_TRUE(text_becomes("view", std::string(kFixed) + " ")) << program.text_of("view");
  EXPECT_TRUE(eventually([&] { return hud->visible() && glow->visible(); }));
  // The highlight played and the pill went back to idle.
  EXPECT_TRUE(eventually([&] { return !hud->visible() && !glow->visible(); }));
}

TEST_F(TypingOnX11, WithoutItsModelServerTheMediumLevelShowsTheSameErrorOnTheHudAndTheBanner) {
  AppSettings settings;
  settings.ai_mode = AiMode::OllamaFast;
  settings.ollama_url = "http://127.0.0.1:1";  // nothing listens there
  program.update_settings(settings);
  FakeWindow* hud = program.backend().fake_window(kHudWindow);
  ASSERT_TRUE(hud);
  start_in("view");
  program.set_text("view", kMisspelt);
  ASSERT_EQ(program.target().command("select view 0 9"), "ok");
  const std::size_t errors = emitted("fix-error");

  program.press_shortcut("KeyF");
  ASSERT_TRUE(eventually([&] { return emitted("fix-error") > errors; }));
  const std::string banner = program.backend().events_named("fix-error").back().payload.get<std::string>();
  EXPECT_FALSE(banner.empty());
  EXPECT_TRUE(eventually([&] {
    const auto states = program.backend().events_named("hud-state");
    return !states.empty() && states.back().payload["status"] == "error" &&
           states.back().payload["message"] == banner && hud->visible();
  })) << banner;
  EXPECT_EQ(program.text_of("view"), kMisspelt);
}

TEST_F(TypingOnX11, AfterTheWindowItFixedInClosesAutoSpaceFixesInTheNextField) {
  use(true);
  program.lock_group(1);
  ASSERT_EQ(program.target().command("open-dialog"), "ok");
  keyboard_reaches("dialog");
  program.type_keys(std::string(kMisspeltKeys) + " ");
  EXPECT_TRUE(text_becomes("dialog", std::string(kFixed) + " ")) << program.text_of("dialog");

  // The field the program last found is gone with its window.
  ASSERT_EQ(program.target().command("close-dialog"), "ok");
  start_in("view");
  keyboard_reaches("view");
  program.type_keys(std::string(kMisspeltKeys) + " ");
  EXPECT_TRUE(text_becomes("view", std::string(kFixed) + " ")) << program.text_of("view");
}

TEST_F(TypingOnX11, TheLayoutShortcutConvertsAWordTypedInTheWrongLayoutAndSwitchesToThai) {
  use(false);  // only the shortcut converts
  start_in("view");
  program.lock_group(0);
  program.type_keys("l;ylfu");
  ASSERT_TRUE(text_becomes("view", "l;ylfu"));

  program.press_shortcut("KeyL");
  EXPECT_TRUE(text_becomes("view", "สวัสดี")) << program.text_of("view");
  EXPECT_TRUE(eventually([&] { return program.active_group() == 1; }));
}

TEST_F(TypingOnX11, TheFixShortcutFixesTheSelectionAndGivesTheUsersClipboardBack) {
  use(false);
  ASSERT_EQ(program.target().command(R"(copy "the user's")"), "ok");
  start_in("view");
  program.set_text("view", std::string(kMisspelt) + " นะ");
  ASSERT_EQ(program.target().command("select view 0 9"), "ok");

  program.press_shortcut("KeyF");
  EXPECT_TRUE(text_becomes("view", std::string(kFixed) + " นะ")) << program.text_of("view");
  EXPECT_TRUE(eventually([&] { return clipboard() == "the user's"; })) << clipboard();
}

TEST_F(TypingOnX11, NothingInAPasswordFieldIsReadOrChanged) {
  use(true);
  ASSERT_EQ(program.target().command(R"(copy "the user's")"), "ok");
  start_in("password");
  program.lock_group(1);
  const std::size_t glows = emitted("glow-show");
  const std::size_t errors = emitted("fix-error");
  const std::string typed = std::string(kMisspelt) + " ";
  program.type_keys(std::string(kMisspeltKeys) + " ");
  ASSERT_TRUE(text_becomes("password", typed));

  // The fix shortcut finds no text to fix; by then Auto Space has long had
  // its chance.
  program.press_shortcut("KeyF");
  EXPECT_TRUE(eventually([&] { return emitted("fix-error") > errors; }));
  EXPECT_EQ(program.text_of("password"), typed);
  EXPECT_EQ(clipboard(), "the user's");
  EXPECT_EQ(emitted("glow-show"), glows);
}

// Where the program cannot read the text (an area that takes keys and shows
// none) or the field is a terminal, it sends nothing: no selection keys, no
// copy, select-all or paste, whatever the user asks of it.
TEST_F(TypingOnX11, NothingButTheUsersKeysReachAFieldWithoutTextOrATerminal) {
  use(true);
  program.lock_group(0);
  const auto logged = [&](const std::string& line) {
    return eventually([&] { return std::ranges::count(program.log_lines(), "[Quillora] " + line + "\n") > 0; });
  };
  const auto keys_seen = [&] {
    std::vector<std::string> keys;
    for (const std::string& line : program.target().seen()) {
      if (line.starts_with("! key ")) keys.push_back(line.substr(6));
    }
    return keys;
  };
  for (const std::string widget : {"blank", "terminal"}) {
    SCOPED_TRACE(widget);
    const std::string reason =
        widget == "terminal" ? "the focused field is a terminal" : "the focused application shows no readable text";
    start_in(widget);
    ASSERT_TRUE(eventually([] { return !FIX_IN_PROGRESS().load(); }));
    program.target().forget_seen();
    const std::size_t errors = emitted("fix-error");

    // Auto Layout has สวัสดี for the word.
    program.type_keys("l;ylfu ");
    EXPECT_TRUE(logged("Auto Space skipped: " + reason));
    program.press_shortcut("KeyF");
    EXPECT_TRUE(eventually([&] { return emitted("fix-error") == errors + 1; }));
    program.press_shortcut("KeyL");
    EXPECT_TRUE(eventually([&] { return emitted("fix-error") == errors + 2; }));
    program.press_shortcut("KeyU");
    EXPECT_TRUE(logged("Undo skipped: " + reason));
    program.press_shortcut("BracketLeft");
    EXPECT_TRUE(logged("Previous word selection skipped: " + reason));
    // Each says so on the HUD.
    EXPECT_TRUE(eventually([&] {
      return program.backend().events_named("fix-error").back().payload == "แอปนี้ไม่รองรับการเลือกคำก่อนหน้า";
    }));

    program.type_keys("ls");
    ASSERT_TRUE(program.target().wait_for("! key s"));
    ASSERT_TRUE(eventually([] { return !FIX_IN_PROGRESS().load(); }));
    EXPECT_EQ(keys_seen(), (std::vector<std::string>{"l", "semicolon", "y", "l", "f", "u", "space", "l", "s"}));
    EXPECT_EQ(program.text_of(widget), widget == "terminal" ? "l;ylfu ls" : "");
    EXPECT_EQ(program.active_group(), 0) << "the layout stays the user's";
  }
}

// Only the text near the caret is read, however long the document: a word
// typed after ten megabytes is fixed as in an empty field.
TEST_F(TypingOnX11, AutoSpaceFixesAWordTypedAfterTenMegabytes) {
  use(true);
  start_in("view");
  ASSERT_EQ(program.target().command("fill view 10000000"), "ok");
  // The application takes a while to tell the accessibility bus of so much
  // text, and answers nobody meanwhile.
  ASSERT_TRUE(eventually([&] { return text_before_caret(program.app().desktop(), 4) == "dog\n"; }));
  program.lock_group(1);
  program.type_keys(std::string(kMisspeltKeys) + " ");
  const std::string fixed = std::string(kFixed) + " ";
  EXPECT_TRUE(eventually([&] { return tail("view", 12) == "\n" + fixed; })) << tail("view", 12);
  program.set_text("view", "");
}

TEST_F(TypingOnX11, TabTypesTheOfferAndNeverReachesTheApplicationAndWithoutOneItDoes) {
  ASSERT_NO_FATAL_FAILURE(offer_after_typing("test", {"ing"}));
  program.target().forget_seen();
  program.press_key("Tab");
  EXPECT_TRUE(text_becomes("view", "testing")) << program.text_of("view");
  for (const std::string& line : program.target().seen()) EXPECT_NE(line, "! key Tab");

  // The offer is gone with the accept: the next Tab is the application's.
  ASSERT_TRUE(eventually([] { return !FIX_IN_PROGRESS().load(); }));
  program.press_key("Tab");
  EXPECT_TRUE(program.target().wait_for("! key Tab"));
  EXPECT_TRUE(text_becomes("view", "testing\t")) << program.text_of("view");
}

TEST_F(TypingOnX11, ACompletionIsOfferedBesideTheCaretAndTabTypesIt) {
  use(false);
  program.lock_group(1);
  start_in("view");
  const std::size_t shown = emitted("suggest-show");
  program.type_keys("l;yl");  // สวัส
  ASSERT_TRUE(text_becomes("view", "สวัส")) << program.text_of("view");
  // The tap sees the keys after the application: the offer wanted answers
  // the last key, once the tap has counted it.
  ASSERT_TRUE(eventually([] { return TAP_STATE().load()->copy_word_buffer() == "สวัส"; }));
  ASSERT_TRUE(eventually([&] {
    const std::optional<SuggestionState> current = snapshot_suggestion_state();
    return emitted("suggest-show") > shown && current && current->seq == EVENT_SEQ().load();
  }));
  const std::optional<SuggestionState> offer = snapshot_suggestion_state();
  ASSERT_TRUE(offer && !offer->insert.empty());
  // Placed by the typed text's own place on the screen, as the application tells it.
  EXPECT_EQ(SUGGEST_PLACEMENT().snapshot().kind, SuggestPlacement::Kind::Exact);

  program.target().forget_seen();
  program.press_key("Tab");
  EXPECT_TRUE(text_becomes("view", "สวัส" + offer->insert)) << program.text_of("view");
  ASSERT_TRUE(eventually([] { return !FIX_IN_PROGRESS().load(); }));
  for (const std::string& line : program.target().seen()) EXPECT_NE(line, "! key Tab");
}

TEST_F(TypingOnX11, SuperDigitsAndTabAcceptAfterLoneModifierPressesAndTheApplicationNeverSeesTheKey) {
  struct Case {
    const char* key;
    const char* held;  // a modifier held until the text is in, or none
    const char* seen;
    std::string typed;
  };
  const Case cases[] = {
      {"2", "Super_L", "! key 2", "tester"},
      {"1", "Super_L", "! key 1", "testing"},
      {"Tab", nullptr, "! key Tab", "testing"},
  };
  for (const Case& c : cases) {
    ASSERT_NO_FATAL_FAILURE(offer_after_typing("test", {"ing", "er"}));
    // Modifiers alone are no typing: the offer stays current.
    for (const char* modifier : {"Shift_L", "Control_L", "Super_L"}) program.press_key(modifier);

    program.target().forget_seen();
    if (c.held) program.hold_key(c.held, true);
    program.press_key(c.key);
    EXPECT_TRUE(text_becomes("view", c.typed)) << c.key << ": " << program.text_of("view");
    if (c.held) program.hold_key(c.held, false);
    ASSERT_TRUE(eventually([] { return !FIX_IN_PROGRESS().load(); }));
    for (const std::string& line : program.target().seen()) EXPECT_NE(line, c.seen);
  }
}

// Holding Tab takes the focus from the application until the press is
// answered; an application that answers nothing meanwhile keeps no accept
// from happening.
TEST_F(TypingOnX11, TabAcceptsWhileTheApplicationAnswersNothing) {
  ASSERT_NO_FATAL_FAILURE(offer_after_typing("test", {"ing"}));

  program.target().forget_seen();
  const std::uint64_t generation = FIX_GENERATION().load();
  ASSERT_EQ(program.target().command("hang 2500"), "ok");
  program.press_key("Tab");
  // Accepted (what is typed into an application that reads no keys for
  // seconds is another matter).
  EXPECT_TRUE(eventually([&] { return FIX_GENERATION().load() == generation + 1; }));
  ASSERT_EQ(program.target().command("pid"), std::to_string(program.target().pid()));
  ASSERT_TRUE(eventually([] { return !FIX_IN_PROGRESS().load(); }));
  for (const std::string& line : program.target().seen()) EXPECT_NE(line, "! key Tab");
}

TEST_F(TypingOnX11, AutoSpaceFixesTheWordWhileTheUserHoldsShift) {
  use(true);
  start_in("view");
  program.lock_group(1);
  program.type_keys(std::string(kMisspeltKeys) + " ");
  // As for the capital of the next word.
  program.hold_key("Shift_L", true);
  const bool fixed = text_becomes("view", std::string(kFixed) + " ");
  const bool done = eventually([] { return !FIX_IN_PROGRESS().load(); });
  program.hold_key("Shift_L", false);
  EXPECT_TRUE(fixed) << program.text_of("view");
  EXPECT_TRUE(done);
  // Nothing selected: the caret is back after the space.
  EXPECT_EQ(program.target().command("selection view"), "11 11");
}

// The toolkit's caret moves over a mark right after a space together with
// the space, and over two marks at the start of the text in one step: the
// previous-word selection is set by the application's own offsets, so each
// press selects exactly the word and grows word by word within the line.
TEST_F(TypingOnX11, ThePreviousWordShortcutSelectsExactlyAWordThatStartsWithAMark) {
  use(false);
  struct Row {
    const char* text;
    const char* caret;  // "select view" offsets
    std::vector<std::string> selections;  // "selection view" after each press
  };
  const Row rows[] = {
      {"ok \u0E49\u0E33\u0E2A\u0E2A\u0E19", "8 8", {"3 8", "0 8"}},
      {"\u0E34\u0E35but", "5 5", {"0 5"}},
      {"xx\nab cd", "8 8", {"6 8", "3 8"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    start_in("view");
    program.set_text("view", row.text);
    ASSERT_EQ(program.target().command(std::string("select view ") + row.caret), "ok");
    for (const std::string& selection : row.selections) {
      program.press_shortcut("BracketLeft");
      EXPECT_TRUE(eventually([&] { return program.target().command("selection view") == selection; }))
          << program.target().command("selection view");
      ASSERT_TRUE(eventually([] { return !FIX_IN_PROGRESS().load(); }));
    }
    EXPECT_EQ(program.text_of("view"), row.text);
  }
}

TEST_F(TypingOnX11, KeysTypedWhereAPasswordMayBeNeverReachTheTapNorTheWordCounts) {
  use(false);  // word prediction counts each finished word
  program.lock_group(0);
  struct Case {
    const char* where;
    // Run with the entry focused and known to the program as an ordinary
    // field; the keys go to `widget`.
    std::vector<std::string> make_hostile;
    std::string widget;
    std::vector<std::string> make_ordinary;
    bool hidden;
  };
  const Case cases[] = {
      {"an ordinary entry", {}, "entry", {}, false},
      {"an entry that became a password field", {"secret entry on"}, "entry", {"secret entry off"}, true},
      {"a window naming a process the bus does not know", {"wm-pid wrong"}, "entry", {"wm-pid right"}, true},
      {"a window naming no process", {"wm-pid none"}, "entry", {"wm-pid right"}, true},
      {"a tree larger than the search", {"grow 30000", "focus view"}, "view", {"grow 0"}, true},
      {"a focus that never answers", {"hang 3000"}, "entry", {"pid"}, true},
  };
  const std::string keys = "hello world ";
  for (const Case& c : cases) {
    program.set_text(c.widget, "");
    start_in("entry");
    std::uint64_t seq = EVENT_SEQ().load();
    program.press_key("Escape");
    ASSERT_TRUE(eventually([&] { return EVENT_SEQ().load() > seq; }));
    const std::string counts_before = word_counts_file();
    const std::uint32_t hello_before = WORD_COUNTS().count_of("hello");

    for (const std::string& command : c.make_hostile) ASSERT_EQ(program.target().command(command), "ok") << command;
    seq = EVENT_SEQ().load();
    program.type_keys(keys);
    // A click reaches the tap whatever has the focus, after the keys before
    // it: once it is counted, every key had its answer.
    program.click_title_bar();
    const std::uint64_t counted = c.hidden ? 1 : keys.size() + 1;
    ASSERT_TRUE(eventually([&] { return EVENT_SEQ().load() >= seq + counted; }))
        << c.where << ": " << EVENT_SEQ().load() - seq << " counted";
    EXPECT_EQ(EVENT_SEQ().load(), seq + counted) << c.where;
    for (const std::string& command : c.make_ordinary) ASSERT_NE(program.target().command(command), "") << command;
    EXPECT_TRUE(text_becomes(c.widget, keys)) << c.where << ": " << program.text_of(c.widget);
    if (c.hidden) {
      EXPECT_EQ(WORD_COUNTS().count_of("hello"), hello_before) << c.where;
      EXPECT_EQ(word_counts_file(), counts_before) << c.where;
    } else {
      EXPECT_TRUE(eventually([&] { return WORD_COUNTS().count_of("hello") > hello_before; })) << c.where;
    }
  }
}

// In an editor's source view (gedit), as a user accepts: the accept key
// held for a moment, whose grab takes every key until it is let go. An
// accept whose text never reaches the application is not counted.
TEST_F(TypingOnX11, InAnEditorAHeldAcceptKeyTypesTheCompletionAndOneThatNeverLandsIsNotCounted) {
  if (!std::filesystem::exists("/usr/bin/gedit")) GTEST_SKIP() << "gedit is not installed (scripts/setup.sh)";
  use(false);
  program.lock_group(0);
  ChildProcess gedit({"gedit", "--standalone", "--new-window"});
  Desktop& desktop = program.app().desktop();
  // Empty also where it cannot be read.
  const auto editor_text = [&] { return read_recent_context_job(desktop).value_or(""); };
  // The editor has the focus and answers on the bus; its first keys may go
  // before its window took the focus.
  ASSERT_TRUE(eventually(
      [&] {
        if (desktop.frontmost_application_pid() != gedit.pid()) return false;
        program.type_keys("x");
        return eventually([&] { return !editor_text().empty(); }, std::chrono::milliseconds(300));
      },
      std::chrono::seconds(30)));
  std::string text = editor_text();
  // "tomor" as the user types it, and the program's own offer for it.
  const auto offer = [&]() -> std::optional<SuggestionState> {
    const std::size_t shown = emitted("suggest-show");
    program.type_keys(" tomor");
    text += " tomor";
    EXPECT_TRUE(eventually([&] { return editor_text() == text; })) << editor_text();
    EXPECT_TRUE(eventually([&] {
      const std::optional<SuggestionState> current = snapshot_suggestion_state();
      return emitted("suggest-show") > shown && current && current->seq == EVENT_SEQ().load() &&
             TAP_STATE().load()->copy_word_buffer() == "tomor";
    }));
    return snapshot_suggestion_state();
  };
  struct Case {
    const char* key;
    const char* modifier;  // held around the key, or none
    std::chrono::milliseconds held;
    bool lands;
  };
  const Case cases[] = {
      {"Tab", nullptr, std::chrono::milliseconds(150), true},
      {"1", "Super_L", std::chrono::milliseconds(150), true},
      // Held past the program's patience: the text goes to the key's grab.
      {"Tab", nullptr,
       std::chrono::duration_cast<std::chrono::milliseconds>(x11::X11Desktop::kDroppedKeyReleaseLimit +
                                                             kAcceptLandLimit),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + std::string(" held ") + std::to_string(c.held.count()) + " ms");
    const std::optional<SuggestionState> offered = offer();
    ASSERT_TRUE(offered && !offered->options.empty());
    const std::string option = c.modifier ? offered->options.front() : offered->insert;
    const std::string word = "tomor" + option;
    ASSERT_TRUE(is_countable_word(word)) << word;
    const std::string counts_before = word_counts_file();
    const std::uint32_t count_before = WORD_COUNTS().count_of(word);
    const std::uint64_t generation = FIX_GENERATION().load();
    if (c.modifier) program.hold_key(c.modifier, true);
    program.hold_key(c.key, true);
    ASSERT_TRUE(eventually([&] { return FIX_GENERATION().load() == generation + 1; }));
    std::this_thread::sleep_for(c.held);
    program.hold_key(c.key, false);
    if (c.modifier) program.hold_key(c.modifier, false);
    ASSERT_TRUE(eventually([] { return !FIX_IN_PROGRESS().load(); }));
    if (c.lands) {
      text += option;
      EXPECT_TRUE(eventually([&] { return editor_text() == text; })) << editor_text();
      EXPECT_TRUE(eventually([&] { return WORD_COUNTS().count_of(word) == count_before + 1; }));
    } else {
      // Looked at the text, found nothing, and said so.
      EXPECT_TRUE(eventually([&] {
        const std::vector<std::string> lines = program.log_lines();
        return std::ranges::any_of(lines, [&](const std::string& line) {
          return line.find("Ghost text insert did not reach the application's text: " + word) != std::string::npos;
        });
      }));
      // The focus comes back once the key is let go.
      EXPECT_TRUE(eventually([&] { return editor_text() == text; })) << editor_text();
      EXPECT_EQ(WORD_COUNTS().count_of(word), count_before);
      EXPECT_EQ(word_counts_file(), counts_before);
    }
  }
  gedit.stop();
  // The test application has the focus again for the tests after this one.
  program.click_title_bar();
}

}  // namespace
}  // namespace quillora::testing
