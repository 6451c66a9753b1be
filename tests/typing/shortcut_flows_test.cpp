/*
 * Runs the fix, layout, undo and previous-word shortcuts from start to end on a simulated desktop
 * and checks what a user would notice: the field, the clipboard, the HUD, the tray and the log.
 * Field texts mark the selection with brackets and the caret with a bar. A fix collects text, runs
 * it through the services, writes the result back and leaves a record that an undo later uses up.
 * A real typing tap listens all the while, with recording work behind it, to show that the
 * program's own keys are not taken for typing. The running flag, the consent and the last fix are
 * process-wide, so the fixture resets them.
 */
#include "typing/shortcut_flows.h"

#include <gtest/gtest.h>

#include "app/consent_commands.h"
#include "app/setup.h"
#include "support/diag_capture.h"
#include "support/fake_http_server.h"
#include "support/temp_home.h"
#include "support/test_app.h"
#include "typing/auto_space_apply.h"
#include "typing/recording_work.h"
#include "typing/typing_flags.h"
#include "typing/typing_tap.h"

namespace quillora::testing {
namespace {

using std::chrono::milliseconds;
using Texts = std::vector<std::string>;

// The messages are spelled out here instead of being taken from the program, so that a changed
// wording fails a test.
constexpr const char* kAxMissing = "Accessibility ของเดสก์ท็อปยังปิดอยู่ — กรุณากดปุ่ม 'เปิด Accessibility' ในแอป Quillora";
constexpr const char* kNoText = "ไม่พบข้อความในช่องพิมพ์";
constexpr const char* kCannotFixInPlace = "แอปนี้ไม่รองรับการแก้ข้อความในที่";
constexpr const char* kCannotSelectPreviousWord = "แอปนี้ไม่รองรับการเลือกคำก่อนหน้า";
constexpr const char* kSelectForGemini = "เลือกข้อความที่จะส่งไป Gemini ก่อน";
constexpr const char* kGeminiKeyMissing = "ยังไม่ได้ใส่ Gemini API Key — ตั้งค่าได้ที่แท็บ 'ตั้งค่า AI' ระดับ Max";

// The message goes through the JSON writer because it may hold quotes; the status is one of a few
// plain words and is put in as it is.
std::string hud(const char* status, std::string_view message) {
  return R"({"status":")" + std::string(status) + R"(","message":)" + dump_compact(Json(message)) + "}";
}

// Notes the glow and the layout switch in one list, so their order can be checked as well as their
// arguments.
class RecordingEffects final : public FixEffects {
 public:
  void spawn_glow(App&, std::string fixed, std::string after) override { calls.push_back("glow(" + fixed + "|" + after + ")"); }
  void switch_layout_after_fix(App&, std::string original, std::string fixed) override {
    calls.push_back("switch(" + original + "->" + fixed + ")");
  }
  Texts calls;
};

class ShortcutFlows : public ::testing::Test {
 protected:
  ShortcutFlows() {
    t.desktop.set_accessibility_trusted(true);
    t.desktop.open_app();
    TraySpec tray;
    tray.id = kMainTray;
    EXPECT_TRUE(t.backend.create_tray(std::move(tray)));
    // Starts without consent, whatever an earlier test stored; tests that need it grant it
    // themselves.
    HIGH_SHORTCUT_CONSENT().store(false);
    // The typing tap watches every key the flows send.
    EXPECT_EQ(tap.install(), TypingTap::Install::Installed);
    // Both typing features are on, so a key of the program's own that slipped into the tap could
    // show up as recorded work.
    AUTO_FIX_ON_SPACE().store(true);
    GHOST_TEXT_ENABLED().store(true);
  }
  // The flags and the last fix outlive the fixture. A record left behind would give the next test
  // something to undo.
  ~ShortcutFlows() override {
    AUTO_FIX_ON_SPACE().store(false);
    GHOST_TEXT_ENABLED().store(false);
    FIX_IN_PROGRESS().store(false);
    (void)take_last_fix();
  }

  // Without a mode the user's own level applies. A given mode counts for this run alone and leaves
  // the settings as they are.
  void fix(bool layout_only = false, std::optional<AiMode> mode = std::nullopt) {
    shortcut_fix_flow(t.app, services, layout_only, mode);
  }
  void fix_max() { fix(false, AiMode::GeminiApi); }
  // The Max level's model, with a key, answers every fix with `text`.
  void gemini_answers(const std::string& text) {
    // Without a stored key the Max level stops with its missing-key error before any answer can
    // matter.
    ASSERT_TRUE(keys.store("my-key").has_value());
    // The text is placed in the JSON unescaped, so it must hold no quotes, backslashes or line
    // breaks.
    gemini.reply("POST", "/v1beta/models/gemini-3.5-flash-lite:generateContent",
                 {.status = 200,
                  .headers = {{"Connection", "close"}},
                  .body = R"({"candidates":[{"content":{"parts":[{"text":")" + text + R"("}]}}]})"});
  }
  // Events from here on.
  void mark_events() { events_seen_ = t.backend.events().size(); }
  // Looks from the last mark on, or from the start of the test if mark_events() was never called.
  std::vector<EmittedEvent> events_named(std::string_view name) const {
    std::vector<EmittedEvent> named;
    const auto events = t.backend.events();
    for (std::size_t i = events_seen_; i < events.size(); ++i) {
      if (events[i].name == name) named.push_back(events[i]);
    }
    return named;
  }
  Texts hud_states() const {
    Texts states;
    for (const auto& event : events_named("hud-state")) states.push_back(event.payload_json());
    return states;
  }
  Texts fix_errors() const {
    Texts errors;
    for (const auto& event : events_named("fix-error")) errors.push_back(event.payload.get<std::string>());
    return errors;
  }
  // Key-downs the flows posted: "key/flags" in hexadecimal flags.
  Texts posted_downs() const {
    Texts downs;
    for (const auto& posted : t.desktop.posted_keys()) {
      // Ups are left out, or every tap would be listed twice.
      if (!posted.event.down) continue;
      std::ostringstream out;
      // The key code is written before the switch to hexadecimal and so stays decimal.
      out << posted.event.key_code << "/" << std::hex << posted.event.flags;
      downs.push_back(out.str());
    }
    return downs;
  }
  std::optional<std::string> clipboard_after_restore() {
    // The user's clipboard text comes back on a timer after a successful paste. This step goes
    // past that delay and then runs the due work.
    t.clock.advance(milliseconds(220));
    t.runtime.run_until_idle();
    return t.desktop.clipboard();
  }
  std::optional<std::string> tray_title() {
    // Title changes wait for the main loop, so it is pumped before the title is read.
    t.backend.pump_main();
    return t.backend.fake_tray(kMainTray)->title();
  }

  std::size_t events_seen_ = 0;
  // The order of these members matters: the key store and the typo memory need the home folder,
  // the tap needs the application and its work, and the services at the end refer to the stores,
  // the fake server's address and the effects.
  TempHome home;
  FakeHttpServer gemini;
  GeminiKeyStore keys{home.data_folder()};
  TypoMemory memory{home.data_folder()};
  RecordingEffects effects;
  DiagCapture diag;
  TestApp t;
  RecordingWork work;
  TypingTap tap{t.app, work};
  FlowServices services{.keys = keys, .memory = memory, .fix = {.gemini = {.base_url = gemini.url()}}, .effects = effects};
};

TEST_F(ShortcutFlows, AMisspeltWordIsFixedInPlaceAndPutBack) {
  t.desktop.set_field("กินข่าว|");
  t.desktop.copy_to_clipboard("user's text");
  // Letters as if typed by the user, together with the current sequence number. Both must be
  // unchanged after the fix and its undo have sent their own keys.
  tap.state().append_typed_chars("xy", false);
  const std::uint64_t seq = EVENT_SEQ().load();

  fix();
  EXPECT_EQ(t.desktop.field(), "กินข้าว|");
  EXPECT_EQ(clipboard_after_restore(), "user's text");
  EXPECT_EQ(hud_states(), (Texts{hud("loading", "กำลังแก้คำ..."), hud("done", "offline (0 ms)")}));
  EXPECT_EQ(tray_title(), " ✓");
  EXPECT_EQ(diag.lines().back(), "[Quillora] Shortcut fixed: กินข่าว -> กินข้าว (offline, 0 ms)\n");
  // The glow comes before the layout switch. Its second part is empty because nothing follows the
  // fixed text in the field.
  EXPECT_EQ(effects.calls, (Texts{"glow(กินข้าว|)", "switch(กินข่าว->กินข้าว)"}));
  const auto history = t.app.state().history();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].original, "กินข่าว");
  EXPECT_EQ(history[0].fixed, "กินข้าว");
  EXPECT_TRUE(history[0].id.ends_with("-shortcut"));
  EXPECT_EQ(t.backend.events_named("fix-completed").size(), 1u);
  EXPECT_FALSE(FIX_IN_PROGRESS().load());

  // Together with the 220 ms of the clipboard check this makes 1520 ms since the fix, by which
  // time the HUD has gone idle.
  t.clock.advance(milliseconds(1300));
  t.runtime.run_until_idle();
  EXPECT_EQ(hud_states().back(), hud("idle", ""));

  undo_last_fix(t.app);
  EXPECT_EQ(t.desktop.field(), "กินข่าว|");
  EXPECT_EQ(clipboard_after_restore(), "user's text");
  EXPECT_EQ(hud_states().back(), hud("done", "↶ ย้อนกลับคำเดิมแล้ว"));
  EXPECT_EQ(tray_title(), " ↶");
  EXPECT_TRUE(fix_errors().empty());

  // The program's own keys never reached the typing buffers.
  EXPECT_EQ(EVENT_SEQ().load(), seq);
  EXPECT_EQ(tap.state().take_word_buffer(), "xy");
  EXPECT_EQ(work.take(), Texts{});

  // The first undo used up the record. The second is answered on the HUD and the tray, but emits
  // no "fix-error".
  undo_last_fix(t.app);
  EXPECT_EQ(hud_states().back(), hud("error", "ไม่มีรายการให้ย้อนกลับ"));
  EXPECT_EQ(tray_title(), " !");
  EXPECT_TRUE(fix_errors().empty());
}

TEST_F(ShortcutFlows, WhatIsCollected) {
  gemini_answers("กินข้าว");
  struct Case {
    const char* name;
    const char* field;
    SimAxMode mode;
    bool max_run;
    bool consent;
    const char* after;
    Texts keys;  // the key-downs, after none for the modifiers
    Texts errors;
  };
  // A blank selection is tried first and then the whole field, which takes three keys; with
  // nothing selected the first try is skipped. Max never widens to the whole field: without a
  // selection it sends no key and asks for one, so text the user did not choose is not sent away.
  const Case cases[] = {
      {"selection", "ab [กินข่าว]", SimAxMode::Full, false, false, "ab กินข้าว|", {"8/100000", "9/100000"}, {}},
      {"nothing selected: the whole field", "กินข่าว|", SimAxMode::Full, false, false, "กินข้าว|",
       {"0/100000", "8/100000", "9/100000"}, {}},
      {"a blank selection", "[  ]", SimAxMode::Full, false, false, "[  ]", {"8/100000", "0/100000", "8/100000"},
       {kNoText}},
      {"an empty field", "|", SimAxMode::Full, false, false, "|", {"0/100000", "8/100000"}, {kNoText}},
      {"a secure field", "[secret]", SimAxMode::SecureField, false, false, "[secret]",
       {"8/100000", "0/100000", "8/100000"}, {kNoText}},
      {"max with a selection", "ab [กินข่าว]", SimAxMode::Full, true, true, "ab กินข้าว|", {"8/100000", "9/100000"},
       {}},
      {"max without a selection", "กินข่าว|", SimAxMode::Full, true, true, "กินข่าว|", {}, {kSelectForGemini}},
      {"max before consent", "ab [กินข่าว]", SimAxMode::Full, true, false, "ab [กินข่าว]", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Opens an application with the case's kind of field, then clears the keys and marks the
    // events, so that every check below concerns this case alone.
    t.desktop.open_app(c.mode);
    t.desktop.set_field(c.field);
    t.desktop.clear_posted_keys();
    mark_events();
    HIGH_SHORTCUT_CONSENT().store(c.consent);
    c.max_run ? fix_max() : fix();
    EXPECT_EQ(t.desktop.field(), c.after);
    EXPECT_EQ(posted_downs(), c.keys);
    EXPECT_EQ(fix_errors(), c.errors);
    EXPECT_EQ(events_named("high-consent-request").size(), c.max_run && !c.consent ? 1u : 0u);
    // Before consent the HUD is left alone.
    const Texts states = hud_states();
    // The loading text can be looked at only where there are HUD states; without consent the list
    // must be empty.
    ASSERT_EQ(states.empty(), c.max_run && !c.consent);
    if (!states.empty()) {
      EXPECT_EQ(states.front(), hud("loading", c.max_run ? "กำลังส่งไป Gemini..." : "กำลังแก้คำ..."));
    }
    EXPECT_FALSE(FIX_IN_PROGRESS().load());
  }
  // Max ran at the cloud level without changing the user's level.
  EXPECT_EQ(t.app.state().history().front().engine, "gemini • 3.5-flash-lite");
  EXPECT_EQ(t.app.state().settings().ai_mode, AiMode::OfflineOnly);
}

// Where the text cannot be read, nothing checks what the keys would select;
// in a terminal, Ctrl+C stops the program running there and Ctrl+V, Ctrl+A
// and Shift+Left are keys of that program. Only the user's keys arrive.
TEST_F(ShortcutFlows, NothingIsSentToAFieldWhoseTextCannotBeReadOrToATerminal) {
  struct Case {
    const char* name;
    SimAxMode mode;
    const char* reason;
  };
  const Case cases[] = {
      {"an application that gives no element", SimAxMode::NoTree, "the focused application shows no readable text"},
      {"an element without text", SimAxMode::NoText, "the focused application shows no readable text"},
      {"a terminal", SimAxMode::Terminal, "the focused field is a terminal"},
  };
  HIGH_SHORTCUT_CONSENT().store(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t.desktop.open_app(c.mode);
    t.desktop.set_field("echo คยบ |");
    t.desktop.copy_to_clipboard("user's text");
    t.desktop.clear_posted_keys();
    mark_events();
    // The log runs on through all cases, so the comparison below starts at this index.
    const std::size_t logged = diag.lines().size();
    // Gives undo something to put back. Without a record it would stop at "nothing to undo" and
    // never come to look at the field.
    record_last_fix("คยบ", "ครับ", true);

    fix();
    fix(true);
    fix_max();
    undo_last_fix(t.app);
    highlight_previous_word(t.app);
    EXPECT_FALSE(apply_auto_fix(t.app, {"คยบ", "ครับ", "auto-space", 2}, "", EVENT_SEQ().load(), true));
    undo_last_fix(t.app);  // logged once per application

    EXPECT_TRUE(t.desktop.posted_keys().empty());
    EXPECT_EQ(t.desktop.field(), "echo คยบ |");
    EXPECT_EQ(t.desktop.clipboard(), "user's text");
    // Six errors for seven calls: the automatic fix was not asked for by a shortcut, so it returns
    // false and logs its reason without reporting an error.
    EXPECT_EQ(fix_errors(), (Texts{kCannotFixInPlace, kCannotFixInPlace, kCannotFixInPlace, kCannotFixInPlace,
                                   kCannotSelectPreviousWord, kCannotFixInPlace}));
    EXPECT_EQ(hud_states().back(), hud("error", kCannotFixInPlace));
    const std::string reason = c.reason;
    const Texts lines = diag.lines();
    // Four lines for seven calls: the three fixes share one and the two undos another, while the
    // word selection and the automatic fix have one each.
    EXPECT_EQ(Texts(lines.begin() + static_cast<std::ptrdiff_t>(logged), lines.end()),
              (Texts{"[Quillora] Shortcut fix skipped: " + reason + "\n",
                                   "[Quillora] Undo skipped: " + reason + "\n",
                                   "[Quillora] Previous word selection skipped: " + reason + "\n",
                                   "[Quillora] Auto Space skipped: " + reason + "\n"}));
    EXPECT_TRUE(events_named("glow-show").empty());
    EXPECT_FALSE(FIX_IN_PROGRESS().load());
    // The fix stays for an undo where it can be made.
    EXPECT_TRUE(take_last_fix());
  }
}

// Through an input method a posted Ctrl+A or Ctrl+C may come out as the
// letters a and c: there no key is sent, and the selection, else the text
// the application reports around the caret, is replaced by the desktop.
TEST_F(ShortcutFlows, WhereKeysMayLoseTheirModifiersTheFixReplacesTheTextAroundTheCaretWithoutAKey) {
  gemini_answers("กินข้าว");
  struct Case {
    const char* name;
    const char* field;
    bool layout_only;
    bool max_run;
    const char* after;
    Texts errors;
    Texts effects;
  };
  // In the second row the caret stands inside the word: the text on both sides is replaced as one,
  // and the caret ends up behind it. The fourth row shows that Max can work this way too, though
  // still on a selection alone.
  const Case cases[] = {
      {"a selection", "ab [กินข่าว] cd", false, false, "ab กินข้าว| cd", {}, {"glow(กินข้าว|)", "switch(กินข่าว->กินข้าว)"}},
      {"nothing selected: the text reported", "กิน|ข่าว", false, false, "กินข้าว|", {},
       {"glow(กินข้าว|)", "switch(กินข่าว->กินข้าว)"}},
      {"the layout of a selection", "x [l;ylfu]", true, false, "x สวัสดี|", {}, {"glow(สวัสดี|)", "switch(l;ylfu->สวัสดี)"}},
      {"max with a selection", "ab [กินข่าว]", false, true, "ab กินข้าว|", {},
       {"glow(กินข้าว|)", "switch(กินข่าว->กินข้าว)"}},
      {"max without a selection", "กินข่าว|", false, true, "กินข่าว|", {kSelectForGemini}, {}},
      {"a blank field", "  |", false, false, "  |", {kNoText}, {}},
  };
  HIGH_SHORTCUT_CONSENT().store(true);
  t.desktop.set_posted_keys_keep_modifiers(false);
  t.desktop.copy_to_clipboard("user's text");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t.desktop.set_field(c.field);
    t.desktop.clear_posted_keys();
    effects.calls.clear();
    mark_events();
    c.max_run ? fix_max() : fix(c.layout_only);
    EXPECT_EQ(t.desktop.field(), c.after);
    EXPECT_EQ(fix_errors(), c.errors);
    EXPECT_EQ(effects.calls, c.effects);
    EXPECT_TRUE(t.desktop.posted_keys().empty());
    EXPECT_EQ(t.desktop.clipboard(), "user's text");
    EXPECT_FALSE(FIX_IN_PROGRESS().load());
  }
  // Four of the six cases changed something. The two that ended in an error left no history entry.
  EXPECT_EQ(t.app.state().history().size(), 4u);

  // The fix is undone through the same replacement.
  t.desktop.set_field("ab [กินข่าว] cd");
  fix();
  undo_last_fix(t.app);
  EXPECT_EQ(t.desktop.field(), "ab กินข่าว| cd");

  // The previous word selected, a fix works on just that word.
  t.desktop.set_field("กินข่าว กินข่าว|");
  // Selects the second of two equal words, so the unchanged first one proves that the fix kept to
  // the selection.
  highlight_previous_word(t.app);
  fix();
  EXPECT_EQ(t.desktop.field(), "กินข่าว กินข้าว|");

  // An application that reports no text: its error, and nothing sent.
  t.desktop.set_text_unchangeable(true);
  t.desktop.set_field("ab [กินข่าว]");
  mark_events();
  const std::size_t logged = diag.lines().size();
  fix();
  fix(true);
  EXPECT_EQ(t.desktop.field(), "ab [กินข่าว]");
  EXPECT_EQ(fix_errors(), (Texts{kCannotFixInPlace, kCannotFixInPlace}));
  EXPECT_EQ(diag.lines().at(logged),
            "[Quillora] Shortcut fix skipped: the application's text cannot be read or changed here\n");
  EXPECT_TRUE(t.desktop.posted_keys().empty());
  t.desktop.set_text_unchangeable(false);

  // Where "nothing selected" may hide a selection, the replacement would
  // delete it: neither a fix nor its undo changes anything, and the fix can
  // be undone once the selection is seen again.
  t.desktop.set_field("ab [กินข่าว]");
  // This fix succeeds and leaves the record that the two undos below try to use.
  fix();
  t.desktop.set_selection_hidden(true);
  t.desktop.set_field("กิน|ข่าว");
  mark_events();
  // Refused, and it must not touch the record of the earlier fix while failing.
  fix();
  EXPECT_EQ(diag.lines().back(), "[Quillora] Shortcut fix skipped: the application does not tell whether text is selected\n");
  t.desktop.set_field("ab กินข้าว|");
  undo_last_fix(t.app);
  EXPECT_EQ(t.desktop.field(), "ab กินข้าว|");
  EXPECT_EQ(fix_errors(), (Texts{kCannotFixInPlace, kCannotFixInPlace}));
  t.desktop.set_selection_hidden(false);
  // The same record as in the refused undo, now used with success: a refusal does not spend it.
  undo_last_fix(t.app);
  EXPECT_EQ(t.desktop.field(), "ab กินข่าว|");
  EXPECT_TRUE(t.desktop.posted_keys().empty());
}

TEST_F(ShortcutFlows, LayoutConvertsTheSelection) {
  t.desktop.set_field("[l;ylfu]");
  // A layout run has its own loading text and names "layout" as its engine where a spelling fix
  // names the offline one.
  fix(true);
  EXPECT_EQ(t.desktop.field(), "สวัสดี|");
  EXPECT_EQ(hud_states().front(), hud("loading", "กำลังสลับแป้น..."));
  EXPECT_EQ(hud_states().back(), hud("done", "layout (0 ms)"));
}

TEST_F(ShortcutFlows, EveryFailureIsReportedWithItsText) {
  struct Case {
    const char* name;
    std::function<void(SimDesktop&)> arrange;
    bool max_run;
    const char* error;
    const char* title;
    // The saved text goes back at once, unless writing is what fails.
    const char* clipboard;
  };
  // The second case needs no arranging: no key is stored in this test, so a Max run fails by
  // itself. In the third the copied word stays on the clipboard, because the write that would
  // restore the user's text fails as well.
  const Case cases[] = {
      {"a key cannot be made", [](SimDesktop& d) { d.fail_event_creation(true); }, false, "ไม่สามารถสร้าง CGEvent ได้",
       " !", "user's text"},
      {"the pipeline fails", [](SimDesktop&) {}, true, kGeminiKeyMissing, " ! ผิดพลาด", "user's text"},
      {"the paste fails", [](SimDesktop& d) { d.fail_clipboard_writes("the clipboard is locked"); }, false,
       "เขียน Clipboard ไม่สำเร็จ: the clipboard is locked", " !", "กินข่าว"},
  };
  HIGH_SHORTCUT_CONSENT().store(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t.desktop.open_app();
    t.desktop.set_field("[กินข่าว]");
    t.desktop.copy_to_clipboard("user's text");
    mark_events();
    // Arranged last, when the field and the clipboard are already filled. The faults are lifted
    // right after the run, so they cannot spoil the checks or the next case.
    c.arrange(t.desktop);
    c.max_run ? fix_max() : fix();
    t.desktop.fail_event_creation(false);
    t.desktop.fail_clipboard_writes(std::nullopt);
    EXPECT_EQ(fix_errors(), Texts{c.error});
    EXPECT_EQ(hud_states().back(), hud("error", c.error));
    EXPECT_EQ(tray_title(), c.title);
    EXPECT_EQ(t.desktop.clipboard(), c.clipboard);
    EXPECT_FALSE(FIX_IN_PROGRESS().load());
  }
  // A fix that failed at any of these steps is not entered in the history.
  EXPECT_TRUE(t.app.state().history().empty());

  // Without the permission: its own report, the main window brought up.
  mark_events();
  t.desktop.set_accessibility_trusted(false);
  t.desktop.clear_posted_keys();
  fix();
  // The error event carries the full instruction, while the HUD shows a shorter text.
  EXPECT_EQ(fix_errors(), Texts{kAxMissing});
  EXPECT_EQ(hud_states().back(), hud("error", "ต้องเปิด Accessibility"));
  EXPECT_TRUE(t.desktop.posted_keys().empty());
}

TEST_F(ShortcutFlows, APressWhileAFlowRunsDoesNothing) {
  t.desktop.set_field("[กินข่าว]");
  // Stands for a flow that is still running.
  FIX_IN_PROGRESS().store(true);
  fix();
  undo_last_fix(t.app);
  highlight_previous_word(t.app);
  EXPECT_TRUE(t.desktop.posted_keys().empty());
  EXPECT_TRUE(hud_states().empty());
  // The refused calls must leave the flag set. Clearing it would let another flow start in the
  // middle of the running one.
  EXPECT_TRUE(FIX_IN_PROGRESS().load());
}

// ---- Undo

TEST_F(ShortcutFlows, UndoPutsBackOnlyWhatStillStandsBeforeTheCaret) {
  struct Case {
    const char* name;
    // The third value says that a space followed the word. The undo then looks for replacement and
    // space together before the caret: "กินข้าว " goes back to "กินข่าว ", with the space kept.
    LastFix fix;
    std::string field;
    std::string after;
  };
  // 201 characters, to show that a long replacement is still matched and removed in full.
  const std::string long_replacement(201, 'a');
  const Case cases[] = {
      {"a word and its space", {"กินข่าว", "กินข้าว", true}, "x กินข้าว |", "x กินข่าว |"},
      {"marks", {"ab", "กิ่น", false}, "กิ่น|", "ab|"},
      {"a mark without a base", {"\u0E49\u0E33\u0E2A\u0E2A\u0E19", "hello", true}, "ok hello |",
       "ok \u0E49\u0E33\u0E2A\u0E2A\u0E19 |"},
      {"an empty replacement", {"ab", "", false}, "x|", "xab|"},
      {"a long replacement", {"b", long_replacement, false}, long_replacement + "|", "b|"},
      {"the caret moved away", {"ab", "cd", false}, "cd x|", "cd x|"},
      {"text is selected", {"ab", "cd", false}, "[cd]", "[cd]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t.desktop.set_field(c.field);
    // Recorded afresh for each case, since a refused undo may leave the previous record in place.
    record_last_fix(c.fix.original, c.fix.replacement, c.fix.with_space);
    undo_last_fix(t.app);
    EXPECT_EQ(t.desktop.field(), c.after);
    // An unchanged field in the table stands for a refusal, and the HUD must say so. An empty
    // replacement is no refusal: nothing has to stand before the caret, and "x|" becomes "xab|".
    if (c.after != c.field) {
      EXPECT_EQ(hud_states().back(), hud("done", "↶ ย้อนกลับคำเดิมแล้ว"));
    } else {
      EXPECT_EQ(hud_states().back(), hud("error", "ไม่มีรายการให้ย้อนกลับ"));
    }
  }
  // Nothing goes through the keyboard or the clipboard.
  EXPECT_TRUE(t.desktop.posted_keys().empty());
}

TEST_F(ShortcutFlows, AnUndoTheApplicationCannotTakeKeepsTheRecord) {
  t.desktop.open_app(SimAxMode::NoTree);
  t.desktop.set_field("กินข้าว|");
  record_last_fix("กินข่าว", "กินข้าว", false);
  undo_last_fix(t.app);
  EXPECT_EQ(t.desktop.field(), "กินข้าว|");
  // Where the text cannot be read the HUD says so.
  EXPECT_EQ(hud_states(), Texts{hud("error", kCannotFixInPlace)});

  // Without the permission the record stays as well.
  t.desktop.set_accessibility_trusted(false);
  undo_last_fix(t.app);
  t.desktop.set_accessibility_trusted(true);
  t.desktop.open_app();
  t.desktop.set_field("กินข้าว|");
  // The third attempt on one record: an unreadable field and a missing permission stopped the
  // first two, and neither used it up.
  undo_last_fix(t.app);
  EXPECT_EQ(t.desktop.field(), "กินข่าว|");
}

// ---- Previous word

// The selection is set through the application's own offsets, so a word
// that starts with a mark (which the toolkit's caret moves over together
// with what comes before it) is selected exactly.
TEST_F(ShortcutFlows, PreviousWordIsSelectedByTheApplicationsOffsets) {
  struct Case {
    const char* name;
    std::string field;
    std::string after;
  };
  // As long as the stretch of text that is read before the caret. A word of 1000 letters at the
  // start of the text is known to be complete. With a space in front, the read ends before
  // reaching that space, so the word might go on and nothing is selected.
  const std::string window(1000, 'a');
  // Spaces and tabs divide words, and those behind a word are selected along with it. A line break
  // is a border that is never crossed. With a selection already there, the word before it is added
  // and the end stays put.
  const Case cases[] = {
      {"a word", "aa bb cc|", "aa bb [cc]"},
      {"the separators after it", "ab cd \t |", "ab [cd \t ]"},
      {"after a tab", "a\tbc|", "a\t[bc]"},
      {"a word that starts with a mark", "ok \u0E49\u0E33\u0E2A\u0E2A\u0E19|", "ok [\u0E49\u0E33\u0E2A\u0E2A\u0E19]"},
      {"two marks at the start of the text", "\u0E34\u0E35but|", "[\u0E34\u0E35but]"},
      {"marks inside the word", "x ก่ขค|", "x [ก่ขค]"},
      {"a character past U+FFFF", "x a😀|", "x [a😀]"},
      {"the word before a selection joins it", "aa bb [cc]", "aa [bb cc]"},
      {"a selection before more text", "aa bb [cc] dd", "aa [bb cc] dd"},
      {"the first word of a line", "xx\nab [cd]", "xx\n[ab cd]"},
      {"nothing before the selection on its line", "xx\n[ab cd]", "xx\n[ab cd]"},
      {"only separators on the line", "xx\n \t|", "xx\n \t|"},
      {"at a line's start", "aa\n|", "aa\n|"},
      {"at the text's start", "|ab", "|ab"},
      {"a selection of the whole text", "[aa bb]", "[aa bb]"},
      {"a word as long as the text read", window + "|", "[" + window + "]"},
      {"a word that may run on before the text read", " " + window + "|", " " + window + "|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t.desktop.set_field(c.field);
    highlight_previous_word(t.app);
    EXPECT_EQ(t.desktop.field(), c.after);
    EXPECT_FALSE(FIX_IN_PROGRESS().load());
  }
  EXPECT_TRUE(t.desktop.posted_keys().empty());
}

TEST_F(ShortcutFlows, PreviousWordSelectionGrowsWordByWord) {
  t.desktop.copy_to_clipboard("user's text");
  t.desktop.set_field("zz\naa bb cc|");
  // The fourth press finds only the line break to the left and changes nothing.
  const char* const presses[] = {"zz\naa bb [cc]", "zz\naa [bb cc]", "zz\n[aa bb cc]", "zz\n[aa bb cc]"};
  for (const char* after : presses) {
    highlight_previous_word(t.app);
    EXPECT_EQ(t.desktop.field(), after);
  }
  // No key, no copy.
  EXPECT_TRUE(t.desktop.posted_keys().empty());
  EXPECT_EQ(t.desktop.clipboard(), "user's text");
  EXPECT_TRUE(fix_errors().empty());
  // Reaching the start of the line is no failure, so the last press stays silent.
  EXPECT_TRUE(hud_states().empty());
}

// An application that moves the ends of the selection it is given would
// select a stray mark with the word, or part of it: nothing changes then.
TEST_F(ShortcutFlows, ASelectionTheApplicationDoesNotTakeExactlyIsUndone) {
  t.desktop.snap_selections_to_units(true);
  // The last word starts with a mark. A desktop that snaps to whole units would pull the start of
  // the selection back to the character before it.
  t.desktop.set_field("ok bb \u0E49\u0E33\u0E2A\u0E2A\u0E19|");
  const std::size_t logged = diag.lines().size();
  highlight_previous_word(t.app);
  EXPECT_EQ(t.desktop.field(), "ok bb \u0E49\u0E33\u0E2A\u0E2A\u0E19|");
  const Texts lines = diag.lines();
  // "ok bb " takes six units and the word five, which gives the range 6..11 in the message.
  EXPECT_EQ(Texts(lines.begin() + static_cast<std::ptrdiff_t>(logged), lines.end()),
            Texts{"[Quillora] Previous word selection abandoned: the field did not take the selection of units 6..11: "
                  "the application refused it, or its text is reached only through the input method, which cannot "
                  "select\n"});
  EXPECT_EQ(fix_errors(), Texts{kCannotSelectPreviousWord});

  // A selection whose ends need no moving is taken.
  t.desktop.set_field("ok bb [\u0E49\u0E33\u0E2A\u0E2A\u0E19]");
  highlight_previous_word(t.app);
  // The new start is the first letter of "bb" and the end is that of the text. Both already lie on
  // unit borders, so snapping leaves them alone and the selection is accepted.
  EXPECT_EQ(t.desktop.field(), "ok [bb \u0E49\u0E33\u0E2A\u0E2A\u0E19]");
  EXPECT_TRUE(t.desktop.posted_keys().empty());

  // A field whose text cannot be read is left alone, and the HUD says so.
  t.desktop.open_app(SimAxMode::SecureField);
  t.desktop.set_field("ab cd|");
  // Leaves the events of the earlier refusal behind, so the HUD state read next must come from the
  // secure field.
  mark_events();
  highlight_previous_word(t.app);
  EXPECT_EQ(t.desktop.field(), "ab cd|");
  EXPECT_EQ(hud_states().back(), hud("error", kCannotSelectPreviousWord));
  EXPECT_EQ(diag.lines().back(),
            "[Quillora] Previous word selection abandoned: the text before the selection cannot be read\n");
}

}  // namespace
}  // namespace quillora::testing
