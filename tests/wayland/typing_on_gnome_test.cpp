// The installed program in a real GNOME Shell 43 session on Wayland, as a
// user meets it: GNOME lists its input source, picking it starts the typing
// help, and gedit types through GNOME's own path (text-input-v3, mutter, the
// Shell's input method, IBus), where mutter 43 counts the text around the
// caret in UTF-8 bytes. Each test brings up a session of its own.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "corrector/layout.h"
#include "desktop/x11/typing_table.h"
#include "support/eventually.h"
#include "typing/suggestion_state.h"
#include "wayland/wayland_session.h"

namespace quillora::testing {
namespace {
using Json = nlohmann::json;


constexpr char kSources[] = "[('xkb', 'us'), ('ibus', 'quillora')]";
constexpr char kUsMode[] = "InputMode.US";
constexpr char kThaiMode[] = "InputMode.Thai";
constexpr int kUs = 0;
constexpr int kThai = 1;

std::string file_text(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::size_t characters(const std::string& utf8) {
  return static_cast<std::size_t>(std::ranges::count_if(utf8, [](char c) { return (c & 0xC0) != 0x80; }));
}

// The rows of the damage table typed into gedit.
class GeditTypist final : public Typist {
 public:
  explicit GeditTypist(WaylandDriver& driver) : driver_(driver) {}

  // A text set over the accessibility bus reaches the engine with the
  // field's next change of state: Ctrl+End, a key that types nothing, as a
  // user moves the caret before typing.
  void start() override {
    driver_.set_text("gedit", "");
    EXPECT_TRUE(driver_.text_becomes("gedit", ""));
    driver_.keys("ctrl+End");
  }
  void use_layout(int group) override {
    const bool thai = group == 1;
    driver_.pick_mode(thai ? kThaiMode : kUsMode);
    EXPECT_TRUE(eventually([&] { return driver_.indicator_text() == (thai ? "ไท" : "EN"); }));
  }
  void type_keys(const std::string& us_keys, std::chrono::milliseconds gap) override {
    driver_.type(us_keys, static_cast<int>(gap.count()));
  }
  std::string settled_text() override { return driver_.settled_text_of("gedit"); }

 private:
  WaylandDriver& driver_;
};

class TypingOnGnome : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = wayland_session_unavailable(WaylandDesktop::Gnome); !why.empty()) {
      GTEST_SKIP() << "no GNOME session on this machine: " << why;
    }
  }
  void TearDown() override {
    driver_.reset();
    session_.reset();
  }

  // A session of GNOME with its `sources`, the first in use.
  void bring_up(const std::string& sources = kSources) {
    session_ = std::make_unique<WaylandSession>(WaylandDesktop::Gnome, sources);
    ASSERT_FALSE(HasFatalFailure());
    driver_ = std::make_unique<WaylandDriver>(*session_);
  }

  WaylandSession& session() { return *session_; }
  WaylandDriver& driver() { return *driver_; }

  // Picks a source of Quillora in GNOME's indicator. The indicator shows
  // the engine's mode once a text field has the focus (before, its symbol).
  void pick_quillora(const std::string& source = "quillora") {
    driver().pick_source(source);
    ASSERT_TRUE(eventually([&] { return driver().current_source() == source; }));
    ASSERT_TRUE(eventually([&] { return session().run({"ibus", "engine"}) == source + "\n"; }));
  }

  // gedit focused, with its text empty.
  void open_gedit() {
    gedit_ = session().start({"gedit"});
    ASSERT_TRUE(driver().focus_window("gedit"))
        << "gedit is not focused: " << driver().eval("global.display.focus_window?.get_title()").value_or("");
    ASSERT_TRUE(eventually([&] { return driver().text_of("gedit") == ""; })) << "gedit shows no text";
  }

  // The program started, Quillora picked, and gedit open.
  void type_into_gedit() {
    bring_up();
    if (HasFailure()) return;
    session().start_program();
    if (HasFailure()) return;
    pick_quillora();
    if (HasFailure()) return;
    open_gedit();
    EXPECT_TRUE(eventually([&] { return driver().indicator_text() == "EN"; })) << driver().indicator_text();
  }

  // Empties gedit's text and types `keys` in the engine's `mode`; answers
  // the text once it stands still.
  std::string type_in_gedit(int group, const std::string& keys, int ms) {
    GeditTypist typist(driver());
    typist.start();
    typist.use_layout(group);
    typist.type_keys(keys, std::chrono::milliseconds(ms));
    return typist.settled_text();
  }

 private:
  std::unique_ptr<WaylandSession> session_;
  std::unique_ptr<WaylandDriver> driver_;
  std::unique_ptr<ChildProcess> gedit_;
};

TEST_F(TypingOnGnome, GnomeListsTheInstalledSourceAndPickingItStartsTheTypingHelp) {
  bring_up();
  ASSERT_FALSE(HasFatalFailure());
  // GNOME Shell restarts the daemon once Xwayland is up: the list is the
  // one of the daemon that stays.
  EXPECT_TRUE(eventually([&] {
    return session().run({"ibus", "list-engine"}).find("quillora - Quillora") != std::string::npos;
  })) << session().run({"ibus", "list-engine"});
  EXPECT_EQ(driver().current_source(), "us");
  EXPECT_TRUE(session().program_pids().empty());
  pick_quillora();
  EXPECT_FALSE(session().program_pids().empty()) << "the daemon started no program";
}

// mutter 43 counts the text in bytes: a fix of Thai text lands whole, at
// every pace, or (faster than the fix) the text stays as typed.
TEST_F(TypingOnGnome, ThaiTyposAndThaiTypedOnTheUsLayoutAreFixedInGeditAtEveryPace) {
  type_into_gedit();
  ASSERT_FALSE(HasFailure());
  struct Case {
    int group;
    std::string keys;
    std::string fixed;
  };
  const Case cases[] = {
      {kThai, map_th_to_en("สวัสดีคยบ "), "สวัสดีครับ "},
      {kUs, "l;ylfu ", "สวัสดี "},
  };
  // The first fix loads the dictionary.
  (void)type_in_gedit(cases[0].group, cases[0].keys, 150);
  for (const int ms : {150, 80, 20, 0}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.keys + " at " + std::to_string(ms) + " ms per key");
      const std::string text = type_in_gedit(c.group, c.keys, ms);
      EXPECT_EQ(text, c.fixed);
    }
  }
}

// The damage table of the X11 tests, through GNOME's own path: every key
// arrives, and a fix lands exactly over its word or not at all.
TEST_F(TypingOnGnome, TheDamageTableComesBackAsTypedOrFixedAtEveryPace) {
  type_into_gedit();
  ASSERT_FALSE(HasFailure());
  GeditTypist typist(driver());
  (void)type_row(typist, typing_table().front(), std::chrono::milliseconds(150));  // loads the dictionary
  for (const int gap : {150, 80, 20, 0}) {
    std::size_t typed = 0;
    std::size_t damaged = 0;
    int landed = 0;
    int fixable = 0;
    for (const TypingRow& row : typing_table()) {
      SCOPED_TRACE(row.name + " at " + std::to_string(gap) + " ms per key");
      const RowOutcome outcome = type_row(typist, row, std::chrono::milliseconds(gap));
      EXPECT_EQ(outcome.damaged, 0u) << outcome.text;
      EXPECT_EQ(outcome.mixed_words, 0u) << outcome.text;
      EXPECT_EQ(outcome.wrong_words, 0u) << outcome.text;
      if (gap == 150) {
        EXPECT_EQ(outcome.text, row.fixed.empty() ? typed_text(row) : row.fixed);
      }
      typed += outcome.typed_chars;
      damaged += outcome.damaged;
      fixable += row.fixed.empty() ? 0 : 1;
      landed += outcome.fix_landed ? 1 : 0;
    }
    // The benchmark's line, for the record (bench/typing_damage_bench on X11).
    std::printf("gnome %-6s %5zu typed %3zu damaged %2d of %d fixes landed\n",
                gap == 0 ? "burst" : std::to_string(gap).c_str(), typed, damaged, landed, fixable);
  }
}

// With Quillora listed in both its modes, GNOME's Super+Space switches
// between them: the next key types the mode the indicator shows, also after
// the program's own switch that follows a layout fix (when GNOME's source
// still names the other mode).
TEST_F(TypingOnGnome, SuperSpaceSwitchesBetweenQuillorasUsAndThaiAndTheIndicatorAgrees) {
  bring_up("[('xkb', 'us'), ('ibus', 'quillora'), ('ibus', 'quillora-thai')]");
  ASSERT_FALSE(HasFatalFailure());
  session().start_program();
  open_gedit();
  // Picked in the indicator as a user does, the Thai one and then the US one:
  // Super+Space goes to the source used before.
  for (const auto& [source, indicator] : {std::pair{"quillora-thai", "ไท"}, std::pair{"quillora", "EN"}}) {
    pick_quillora(source);
    EXPECT_TRUE(eventually([&] { return driver().indicator_text() == indicator; })) << driver().indicator_text();
  }
  ASSERT_FALSE(HasFailure());
  driver().keys("ctrl+End");

  struct Step {
    const char* what;
    std::string keys;  // typed; none: Super+Space
    std::string text;  // gedit's text after them
    const char* indicator;
    std::string source;  // GNOME's source after Super+Space
  };
  const Step steps[] = {
      {"Thai on the US layout, fixed: the program switches to Thai", "l;ylfu ", "สวัสดี ", "ไท", ""},
      {"a key", "k", "สวัสดี า", "ไท", ""},
      {"Super+Space to US", "", "สวัสดี า", "EN", "quillora-thai"},
      {"a key", "k", "สวัสดี าk", "EN", ""},
      {"Super+Space to Thai", "", "สวัสดี าk", "ไท", "quillora"},
      {"a key", "k", "สวัสดี าkา", "ไท", ""},
      {"Super+Space back to US", "", "สวัสดี าkา", "EN", "quillora-thai"},
      {"a key", "k", "สวัสดี าkาk", "EN", ""},
  };

  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.keys.empty()) driver().keys("super+space");
    else driver().type(step.keys, 150);
    ASSERT_TRUE(driver().text_becomes("gedit", step.text)) << driver().text_of("gedit").value_or("(none)");
    // GNOME shows the source it switches to at once, and tells the daemon
    // a moment later (long, on a loaded machine): keys typed meanwhile are
    // still the other source's.
    if (!step.source.empty()) {
      ASSERT_TRUE(eventually([&] { return session().run({"ibus", "engine"}) == step.source + "\n"; }))
          << session().run({"ibus", "engine"});
    }
    ASSERT_TRUE(eventually([&] { return driver().indicator_text() == step.indicator; })) << driver().indicator_text();
  }
}

// GTK 3 entries with hidden text tell GNOME's path no password purpose; the
// accessibility bus names them password texts. Nothing typed there is
// counted or logged, while words typed in gedit are.
TEST_F(TypingOnGnome, PasswordFieldsLeaveTheWordCountsAndTheLogUntouched) {
  type_into_gedit();
  ASSERT_FALSE(HasFailure());
  const std::filesystem::path counts = session().data_folder() / "word_counts.json";
  EXPECT_EQ(type_in_gedit(kUs, "hello world ", 80), "hello world ");
  // The first count is written at once; later ones at the latest on exit.
  ASSERT_TRUE(eventually([&] { return file_text(counts).find("\"hello\"") != std::string::npos; }));

  struct Case {
    const char* field;
    std::vector<std::string> dialog;
  };
  const Case cases[] = {
      {"zenity --password", {"zenity", "--password"}},
      {"a GTK 3 entry with hidden text", {"zenity", "--entry", "--hide-text", "--text", "secret"}},
  };
  const std::string secret = "wombat gazebo ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    const std::vector<std::string> log = session().program_log();
    auto dialog = session().start(c.dialog);
    ASSERT_TRUE(eventually([&] { return driver().role_of("zenity") == "password text"; }));
    ASSERT_TRUE(driver().focus_window("zenity"));
    driver().type(secret, 80);
    // The field shows one bullet per character typed.
    ASSERT_TRUE(eventually([&] { return characters(driver().text_of("zenity").value_or("")) == secret.size(); }))
        << driver().text_of("zenity").value_or("(none)");
    driver().keys("Escape");
    EXPECT_EQ(dialog->wait(), 1) << "the dialog was not cancelled";
    EXPECT_EQ(session().program_log(), log);
  }
  // The exit writes whatever was counted since the last write.
  session().end_program();
  const std::string written = file_text(counts);
  EXPECT_NE(written.find("\"world\""), std::string::npos) << written;
  EXPECT_EQ(written.find("wombat"), std::string::npos) << written;
  EXPECT_EQ(written.find("gazebo"), std::string::npos) << written;
  for (const std::string& line : session().program_log()) {
    EXPECT_EQ(line.find("wombat"), std::string::npos) << line;
    EXPECT_EQ(line.find("gazebo"), std::string::npos) << line;
  }
}

// Each shortcut acts on the text gedit reports to the engine and sends no
// key: the text read back is exactly the fix, with nothing stray typed.
// The driver keeps one keyboard for the whole test, so GNOME keeps the
// input method's focus on gedit between a fix and its undo. A text set over
// the accessibility bus reaches the engine only with the field's next
// change of state: Ctrl+End first, a key that types nothing.
TEST_F(TypingOnGnome, TheFixShortcutsReplaceTheTextGeditReportsAndTypeNothingStray) {
  type_into_gedit();
  ASSERT_FALSE(HasFailure());
  struct Case {
    const char* name;
    std::string text;                // set, the caret at its end
    std::vector<std::string> moves;  // keys pressed before the shortcut
    std::string selected;            // what the moves select, in characters
    const char* shortcut;
    std::string fixed;
  };
  const std::vector<std::string> select_word = {"Left", "Left", "Left", "shift+Left", "shift+Left", "shift+Left",
                                                "shift+Left", "shift+Left"};  // the clusters of กินข่าว
  const Case cases[] = {
      {"wrong-layout text, nothing selected", "l;ylfu", {}, "6 6", "super+shift+l", "สวัสดี"},
      {"a Thai typo, nothing selected", "กินข่าว", {}, "7 7", "super+shift+f", "กินข้าว"},
      {"a selected misspelt word", "ab กินข่าว cd", select_word, "3 10", "super+shift+f", "ab กินข้าว cd"},
      {"the previous word selected", "กินข่าว กินข่าว", {"super+shift+["}, "8 15", "super+shift+f",
       "กินข่าว กินข้าว"},
  };
  // IBus may restart once early in the session: its first keys are lost.
  EXPECT_TRUE(eventually([&] { return type_in_gedit(kUs, "l;ylfu ", 80) == "สวัสดี "; }));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A layout fix switches the engine to Thai; there, once, Super+Shift+[
    // and the fix after it did nothing and logged nothing. Each case starts
    // in US.
    GeditTypist(driver()).use_layout(kUs);
    driver().set_text("gedit", c.text);
    ASSERT_TRUE(driver().text_becomes("gedit", c.text));
    driver().keys("ctrl+End");
    const auto selected = [&] { return driver().selection_of("gedit") == c.selected; };
    const std::size_t moved = session().program_log().size();
    for (const std::string& move : c.moves) driver().keys(move);
    // The previous word is selected over the accessibility bus: on a loaded
    // machine it may answer too late, the program says so, and a second
    // press (as a user would) selects it.
    if (c.moves == std::vector<std::string>{"super+shift+["} && !eventually(selected, std::chrono::seconds(5))) {
      const std::vector<std::string> log = session().program_log();
      if (log.size() > moved && log.back().starts_with("[Quillora] Previous word selection")) {
        driver().keys("super+shift+[");
      }
    }
    EXPECT_TRUE(eventually(selected)) << driver().selection_of("gedit").value_or("(none)");
    // On a loaded machine the accessibility bus may not answer the
    // program in time, before or after the replacement found it needs the
    // bus: the fix then leaves the text as it was and says so, and a second
    // press (as a user would) fixes it.
    const std::size_t logged = session().program_log().size();
    driver().keys(c.shortcut);
    const auto bus_was_late = [&] {
      const std::vector<std::string> log = session().program_log();
      return log.size() > logged && (log.back().find("cannot tell the field's selection") != std::string::npos ||
                                     log.back().find("does not tell whether text is selected") != std::string::npos);
    };
    if (!driver().text_becomes("gedit", c.fixed) && driver().text_of("gedit") == c.text && bus_was_late()) {
      driver().keys(c.shortcut);
    }
    EXPECT_TRUE(driver().text_becomes("gedit", c.fixed)) << driver().text_of("gedit").value_or("(none)");
    EXPECT_EQ(driver().settled_text_of("gedit"), c.fixed);
  }

  // Auto Space fixes the word on its Space; Super+Shift+U puts it back.
  EXPECT_EQ(type_in_gedit(kUs, "l;ylfu ", 80), "สวัสดี ");
  driver().keys("super+shift+u");
  EXPECT_TRUE(driver().text_becomes("gedit", "l;ylfu ")) << driver().text_of("gedit").value_or("(none)");
  EXPECT_EQ(driver().settled_text_of("gedit"), "l;ylfu ");
}

// A GTK 3 entry typing through the X input method gives the engine no text
// around its caret: each fix and the undo log why they cannot (with the
// HUD's error) and the entry's text stays as it was.
TEST_F(TypingOnGnome, WhereTheApplicationGivesNoTextEachShortcutSaysItCannotAndChangesNothing) {
  type_into_gedit();
  ASSERT_FALSE(HasFailure());
  // A fix to undo. It switches the engine to Thai: back to US, as above.
  EXPECT_EQ(type_in_gedit(kUs, "l;ylfu ", 80), "สวัสดี ");
  GeditTypist(driver()).use_layout(kUs);
  auto entry = session().start({"env", "GDK_BACKEND=x11", "GTK_IM_MODULE=xim", "zenity", "--entry", "--text", "x"});
  ASSERT_TRUE(eventually([&] { return driver().role_of("zenity").has_value(); }));
  ASSERT_TRUE(driver().focus_window("zenity"));
  driver().set_text("zenity", "กินข่าว");
  ASSERT_TRUE(driver().text_becomes("zenity", "กินข่าว"));
  driver().keys("End");
  struct Case {
    const char* shortcut;
    std::vector<std::string> logs;  // either says why
  };
  const Case cases[] = {
      {"super+shift+f", {"Shortcut fix skipped"}},
      {"super+shift+l", {"Shortcut fix skipped"}},
      // The entry's text is read over the accessibility bus, when it answers
      // in time: the undo is then refused by the replacement.
      {"super+shift+u", {"Undo did not put back", "Undo skipped"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shortcut);
    const std::size_t seen = session().program_log().size();
    driver().keys(c.shortcut);
    EXPECT_TRUE(eventually([&] {
      const std::vector<std::string> log = session().program_log();
      return std::any_of(log.begin() + static_cast<std::ptrdiff_t>(std::min(seen, log.size())), log.end(),
                         [&](const std::string& line) {
                           return std::ranges::any_of(
                               c.logs, [&](const std::string& why) { return line.find(why) != std::string::npos; });
                         });
    })) << ::testing::PrintToString(session().program_log());
    EXPECT_EQ(driver().settled_text_of("zenity"), "กินข่าว");
  }
  // The previous word is selected over the accessibility bus, which GTK
  // serves here: the word is selected, its text untouched. On a loaded
  // machine the bus may not answer the program in time: it says so, and a
  // second press (as a user would) selects the word.
  const std::size_t logged = session().program_log().size();
  driver().keys("super+shift+[");
  const auto selected = [&] { return driver().selection_of("zenity") == "0 7"; };
  if (!eventually(selected, std::chrono::seconds(5))) {
    const std::vector<std::string> log = session().program_log();
    if (log.size() > logged && log.back().find("shows no readable text") != std::string::npos) {
      driver().keys("super+shift+[");
    }
  }
  EXPECT_TRUE(eventually(selected)) << driver().selection_of("zenity").value_or("(none)");
  EXPECT_EQ(driver().settled_text_of("zenity"), "กินข่าว");
  driver().keys("Escape");
  (void)entry->wait();
}

// GNOME's own candidate list shows the completions beside gedit's caret;
// Tab, and Super+1 once GNOME no longer keeps it for its dash, types the
// first one and never reaches gedit.
TEST_F(TypingOnGnome, ACompletionShownBesideTheCaretIsAcceptedWithTabOrSuper1) {
  type_into_gedit();
  ASSERT_FALSE(HasFailure());
  for (int dash = 1; dash <= 3; ++dash) {
    (void)session().run({"gsettings", "set", "org.gnome.shell.keybindings",
                         "switch-to-application-" + std::to_string(dash), "[]"});
  }
  // Shown, the candidates' place and their labels, one per line.
  const std::string popup =
      "(() => { const p = imports.misc.ibusManager.getIBusManager()._candidatePopup;"
      " const [x, y] = p._dummyCursor.get_position();"
      " const shown = p.visible && p._candidateArea.visible;"
      " return [shown ? 'shown' : 'hidden', x + ',' + y]"
      ".concat(p._candidateArea._candidateBoxes.filter(b => b.visible).map(b => b._candidateLabel.text))"
      ".join('\\n'); })()";
  const auto offer = [&] {
    std::vector<std::string> lines;
    std::istringstream answer(Json::parse(driver().eval(popup).value_or("\"\"")).get<std::string>());
    for (std::string line; std::getline(answer, line);) lines.push_back(line);
    return lines;
  };
  for (const char* accept : {"Tab", "super+1"}) {
    SCOPED_TRACE(accept);
    // An offer goes by itself a while after it was shown: on a loaded
    // machine the text and the list may be read back later than that, and
    // the key then rightly reaches gedit. Such a try is made again.
    for (int tries = 3; tries > 0; --tries) {
      GeditTypist typist(driver());
      typist.start();
      typist.use_layout(kThai);
      driver().type("l;yl", 150);  // สวัส
      const auto typed = std::chrono::steady_clock::now();
      ASSERT_TRUE(driver().text_becomes("gedit", "สวัส")) << driver().text_of("gedit").value_or("(none)");
      std::vector<std::string> shown;
      ASSERT_TRUE(eventually([&] {
        shown = offer();
        return shown.size() > 2 && shown[0] == "shown";
      })) << ::testing::PrintToString(shown);
      EXPECT_NE(shown[1], "0,0") << "the list stands in the screen's corner, not beside the caret";
      const bool in_time = std::chrono::steady_clock::now() - typed < kSuggestionAutoHide - std::chrono::seconds(1);
      driver().keys(accept);
      const std::string accepted = "สวัส" + shown[2];
      if (!in_time && tries > 1 && !driver().text_becomes("gedit", accepted)) continue;
      EXPECT_TRUE(driver().text_becomes("gedit", accepted)) << driver().text_of("gedit").value_or("(none)");
      EXPECT_EQ(driver().settled_text_of("gedit"), accepted);
      break;
    }
  }
}

// A click on a key of the floating keyboard types its character into gedit,
// which keeps the focus: the keyboard's window takes none, and the next key
// pressed goes to gedit too.
TEST_F(TypingOnGnome, AClickOnTheFloatingKeyboardTypesItsCharacterIntoGeditWhichKeepsTheFocus) {
  type_into_gedit();
  ASSERT_FALSE(HasFailure());
  // The keyboard's window stands on the screen from the start, transparent
  // and click-through; the page shows its keys to the accessibility bus only
  // while the keyboard is shown. Taken, the shortcut shows it. Until the bus
  // told the engine what gedit's field is (slow on a loaded machine) no
  // shortcut is taken, and its K is typed: pressed again then, as a user
  // would.
  const auto key_shown = [&] { return driver().place_of("quillora", "D ฏก").has_value(); };
  ASSERT_FALSE(key_shown()) << "the hidden keyboard's keys are on the accessibility bus";
  for (int press = 0; press < 5 && !key_shown(); ++press) {
    driver().keys("super+shift+k");
    ASSERT_TRUE(eventually([&] { return key_shown() || driver().text_of("gedit") == "K"; }))
        << driver().text_of("gedit").value_or("(none)");
    if (driver().text_of("gedit") == "") break;
    driver().set_text("gedit", "");
    ASSERT_TRUE(driver().text_becomes("gedit", ""));
  }
  ASSERT_TRUE(key_shown()) << "the keyboard is not shown";
  // Where GNOME shows the keyboard's window: [x, y, width, height].
  const std::string where =
      "(() => { const w = global.get_window_actors().map(a => a.meta_window)"
      ".find(w => w.get_title() === 'Quillora Keymap'); if (!w?.showing_on_its_workspace()) return '[]';"
      " const r = w.get_frame_rect(); return JSON.stringify([r.x, r.y, r.width, r.height]); })()";
  const Json frame = Json::parse(Json::parse(driver().eval(where).value_or("\"[]\"")).get<std::string>());
  ASSERT_EQ(frame.size(), 4u) << "GNOME does not show the keyboard's window";
  const std::string focused = "global.display.focus_window?.get_title() ?? ''";
  struct Case {
    const char* key;  // as the bus names it: its label, its shifted character and the one it types
    std::string text;
  };
  const Case cases[] = {{"D ฏก", "ก"}, {"L ศส", "กส"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    std::optional<ScreenPoint> key;
    ASSERT_TRUE(eventually([&] { return (key = driver().place_of("quillora", c.key)).has_value(); }));
    const int x = frame[0], y = frame[1], width = frame[2], height = frame[3];
    ASSERT_TRUE(key->x > x && key->x < x + width && key->y > y && key->y < y + height)
        << key->x << "," << key->y << " is not on the keyboard at " << frame.dump();
    driver().click(*key);
    EXPECT_TRUE(driver().text_becomes("gedit", c.text)) << driver().text_of("gedit").value_or("(none)");
    const std::string window = driver().eval(focused).value_or("");
    EXPECT_NE(window.find("gedit"), std::string::npos) << window << " has the focus";
  }
  driver().keys("Return");
  EXPECT_TRUE(driver().text_becomes("gedit", "กส\n")) << driver().text_of("gedit").value_or("(none)");
  EXPECT_EQ(driver().settled_text_of("gedit"), "กส\n");
}

}  // namespace
}  // namespace quillora::testing
