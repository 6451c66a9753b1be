// The program's input-method engine against a fake application: the keys it
// types itself in the Thai mode, what the taps see and may drop, and the
// replacement of the text before the caret with the user's keys held around
// it, through the application's text or, without it, through BackSpaces.
#include "desktop/ibus/typing_engine.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/text.h"
#include "desktop/input_source_ids.h"
#include "desktop/x11/key_codes.h"
#include "fake_application.h"

namespace quillora::ibus::testing {
namespace {

std::string utf8(std::u32string_view text) { return to_utf8(text); }

struct SeenEvent {
  InputEventType type;
  std::uint16_t key_code;
  std::uint64_t flags;
  std::string text;
  bool operator==(const SeenEvent&) const = default;
};

void PrintTo(const SeenEvent& event, std::ostream* out) {
  *out << "{" << static_cast<std::uint32_t>(event.type) << ", " << event.key_code << ", 0x" << std::hex << event.flags
       << std::dec << ", \"" << event.text << "\"}";
}

// Every key event, as a tap that keeps what is typed asks for them.
constexpr std::uint64_t kKeyEvents = event_mask_of(InputEventType::KeyDown) | event_mask_of(InputEventType::KeyUp) |
                                     event_mask_of(InputEventType::FlagsChanged);

// A tap on a loop, recording what it sees and answering `answer`.
struct Tap {
  Tap(TypingEngine& engine, TapAnswer answer = TapAnswer::Pass, std::uint64_t mask = kKeyEvents) {
    tap = engine.create_event_tap(mask, [this, answer](const InputEvent& event) {
      seen.push_back({event.type, event.key_code, event.flags, from_utf16(event.text)});
      return answer;
    });
    loop = engine.attach_to_run_loop(*tap);
    tap->set_enabled(true);
  }
  std::vector<SeenEvent> seen;
  std::unique_ptr<EventTap> tap;
  std::shared_ptr<TapRunLoop> loop;
};

// The engine in use, a field focused whose text the application has sent.
// Its program showed in another field that it tells its selection, unless
// `hides_selection` (GTK 3's never tell).
struct Rig {
  explicit Rig(bool hides_selection = false) {
    app.connect(engine);
    engine.on_engine_active(true);
    if (!hides_selection) {
      engine.on_focus_in(kGtkClient);
      engine.on_surrounding_text("ab", 0, 2);
      engine.on_focus_out();
    }
    app.reports_selection = !hides_selection;
    focus(kGtkClient);
  }
  // A field takes the focus; the accessibility bus's answer came, and the
  // application sent its text.
  void focus(std::string_view client) {
    engine.on_focus_in(client);
    app.run_posted();
    app.send_text();
  }
  void select(std::string_view id) {
    ASSERT_TRUE(engine.select_input_source(id));
    app.run_posted();
  }
  // Starts a replacement; the outcome lands in the answer once it ends.
  std::shared_ptr<std::optional<ReplaceOutcome>> replace(std::u32string expected, std::u32string replacement,
                                                         std::string_view select_after = {}) {
    auto outcome = std::make_shared<std::optional<ReplaceOutcome>>();
    engine.replace_before_caret(
        std::move(expected), std::move(replacement), [outcome](ReplaceOutcome value) { *outcome = value; },
        select_after);
    return outcome;
  }
  std::string field() const { return utf8(app.text); }
  // Until the keys on their way reached the field.
  void settle() { app.advance(milliseconds(100)); }

  FakeApplication app;
  TypingEngine engine{app, app};
};

// ---- Keys and the two input sources

// The program's codes of keys by their place (the ones a shortcut may use).
constexpr std::uint16_t kSemicolon = 41;
constexpr std::uint16_t kY = 16;
constexpr std::uint16_t kB = 11;
constexpr std::uint16_t kK = 40;
constexpr std::uint16_t kBackquote = 50;

TEST(TypingEngine, TheThaiModeTypesTheKedmaneeCharacterOfPrintableKeysWithoutShortcutModifiers) {
  struct Case {
    bool thai;
    EngineKey key;
    bool eaten;
    std::string field;  // after the key
    SeenEvent seen;
  };
  const Case cases[] = {
      {false, us_key('a'), false, "a", {InputEventType::KeyDown, keys::kA, 0, "a"}},
      {false, us_key('A'), false, "A", {InputEventType::KeyDown, keys::kA, kFlagShift, "A"}},
      {true, us_key('a'), true, "ฟ", {InputEventType::KeyDown, keys::kA, 0, "ฟ"}},
      {true, us_key('A'), true, "ฤ", {InputEventType::KeyDown, keys::kA, kFlagShift, "ฤ"}},
      {true, us_key('2'), true, "/", {InputEventType::KeyDown, keys::kDigit2, 0, "/"}},
      {true, us_key(';'), true, "ว", {InputEventType::KeyDown, kSemicolon, 0, "ว"}},
      {true, us_key('y'), true, "ั", {InputEventType::KeyDown, kY, 0, "ั"}},
      {true, us_key('`'), true, "_", {InputEventType::KeyDown, kBackquote, 0, "_"}},
      {true, {'+', KEY_KPPLUS, 0}, false, "+", {InputEventType::KeyDown, x11::kOtherKey, 0, "+"}},
      {true, {'1', KEY_KP1, 0}, false, "1", {InputEventType::KeyDown, x11::kOtherKey, 0, "1"}},
      {true, us_key(' '), true, " ", {InputEventType::KeyDown, keys::kSpace, 0, " "}},
      {true, {'c', KEY_C, kControl}, false, "", {InputEventType::KeyDown, keys::kC, kFlagControl, "c"}},
      {true, {'1', KEY_1, kSuper}, false, "", {InputEventType::KeyDown, keys::kDigit1, kFlagCommand, "1"}},
      {true, {'a', KEY_A, kAlt}, false, "", {InputEventType::KeyDown, keys::kA, kFlagOption, "a"}},
      {true, {kTab, KEY_TAB, 0}, false, "", {InputEventType::KeyDown, keys::kTab, 0, "\t"}},
      {true, {kReturn, KEY_ENTER, 0}, false, "\n", {InputEventType::KeyDown, keys::kReturn, 0, "\r"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.thai ? "Thai " : "US ") + c.seen.text);
    Rig rig;
    if (c.thai) rig.select(kThaiInputSourceId);
    Tap tap(rig.engine);
    EXPECT_EQ(rig.app.tap(c.key), c.eaten);
    rig.settle();
    EXPECT_EQ(rig.field(), c.field);
    ASSERT_EQ(tap.seen.size(), 2U);
    EXPECT_EQ(tap.seen[0], c.seen);
    EXPECT_EQ(tap.seen[1].type, InputEventType::KeyUp);
    // The release goes where the press went.
    EXPECT_EQ(rig.app.last_release_eaten, c.eaten);
  }
}

TEST(TypingEngine, StartsInUsAndSwitchesBetweenItsTwoInputSources) {
  Rig rig;
  EXPECT_EQ(rig.engine.enabled_input_source_ids(),
            (std::vector<std::string>{std::string(kUsInputSourceId), std::string(kThaiInputSourceId)}));
  EXPECT_EQ(rig.engine.input_source(), kUsInputSourceId);
  EXPECT_FALSE(rig.engine.select_input_source("x11.keylayout.de"));
  rig.select(kThaiInputSourceId);
  EXPECT_EQ(rig.engine.input_source(), kThaiInputSourceId);
  rig.app.type("l;ylfu");
  EXPECT_EQ(rig.field(), "สวัสดี");
  rig.select(kUsInputSourceId);
  rig.app.type(" ok");
  rig.settle();
  EXPECT_EQ(rig.field(), "สวัสดี ok");
}

// The user's own switch, as on X11: the group switch key toggles the mode
// whatever the program chose last, and the keys after it type the chosen
// layout in whichever group the keyboard map is then; the desktop is shown
// every change.
TEST(TypingEngine, TheUsersGroupSwitchKeySwitchesTheModeAtOnceInBothDirections) {
  Rig rig;
  rig.select(kThaiInputSourceId);  // as after a US to Thai fix
  rig.app.type("l;ylfu");
  (void)rig.app.tap(kNextGroupKey);
  EXPECT_EQ(rig.engine.input_source(), kUsInputSourceId);
  // The map is in its Thai group now: the keys still type US.
  EXPECT_TRUE(rig.app.tap(in_thai_group('o', U'น')));
  EXPECT_TRUE(rig.app.tap(in_thai_group('k', U'า')));
  (void)rig.app.tap(kNextGroupKey);
  EXPECT_EQ(rig.engine.input_source(), kThaiInputSourceId);
  rig.app.type("as");
  (void)rig.app.tap(kNextGroupKey);
  rig.app.type("ok");
  rig.settle();
  EXPECT_EQ(rig.field(), "สวัสดีokฟหok");
  EXPECT_EQ(rig.app.modes_shown,
            (std::vector<EngineMode>{EngineMode::Us, EngineMode::Thai, EngineMode::Us, EngineMode::Thai,
                                     EngineMode::Us}));
}

// A group changed some other way (the desktop's own switch, setxkbmap) is
// the user's choice of layout; a program's switch is not undone by keys
// that stay in the same group; the desktop's menu and picking the engine
// again set the mode too.
TEST(TypingEngine, TheModeFollowsTheKeyboardMapsGroupTheDesktopsMenuAndAFreshPick) {
  Rig rig;
  EXPECT_FALSE(rig.app.tap(in_thai_group('a', U'ฟ')));
  EXPECT_EQ(rig.engine.input_source(), kThaiInputSourceId);
  EXPECT_FALSE(rig.app.tap(us_key('a')));
  EXPECT_EQ(rig.engine.input_source(), kUsInputSourceId);
  rig.select(kThaiInputSourceId);
  EXPECT_TRUE(rig.app.tap(us_key('a')));
  rig.settle();
  EXPECT_EQ(rig.field(), "ฟaฟ");

  rig.engine.on_mode_picked(EngineMode::Us);
  EXPECT_EQ(rig.engine.input_source(), kUsInputSourceId);
  rig.engine.on_mode_picked(EngineMode::Thai);
  rig.engine.on_engine_active(false);
  rig.engine.on_engine_active(true);
  EXPECT_EQ(rig.engine.input_source(), kUsInputSourceId);
  EXPECT_EQ(rig.app.modes_shown,
            (std::vector<EngineMode>{EngineMode::Us, EngineMode::Thai, EngineMode::Us, EngineMode::Thai,
                                     EngineMode::Us, EngineMode::Thai, EngineMode::Us}));
}

TEST(TypingEngine, ACharacterTypedRightAfterAKeyPassedOnWaitsUntilTheKeyReachedTheField) {
  Rig rig;
  rig.select(kThaiInputSourceId);
  rig.app.set_text(U"กข");
  EXPECT_FALSE(rig.app.tap({kBackSpace, KEY_BACKSPACE, 0}));
  EXPECT_TRUE(rig.app.tap(us_key('k')));
  EXPECT_TRUE(rig.app.tap(us_key(' ')));
  rig.app.advance(TypingEngine::kCommitAfterForwardedKeys - milliseconds(1));
  EXPECT_TRUE(rig.app.commits.empty());
  rig.app.advance(milliseconds(1));
  EXPECT_EQ(rig.app.commits, (std::vector<std::u32string>{U"า", U" "}));
  EXPECT_EQ(rig.field(), "กา ");
}

// Through GNOME Shell the application drops a commit that reaches it before
// mutter has the application's text after the commit before: each waits
// until the text shows the one before (or kCommitEchoPatience, for an
// application that never sends it), and keys typed meanwhile go as one.
TEST(TypingEngine, ThroughGnomeShellACommitWaitsUntilTheApplicationsTextShowsTheOneBefore) {
  Rig rig;
  rig.app.counts_bytes = true;
  rig.focus(kGnomeShellClient);
  rig.select(kThaiInputSourceId);
  rig.app.type("kkk");
  EXPECT_EQ(rig.app.commits, (std::vector<std::u32string>{U"า"}));
  rig.app.advance(rig.app.update_delay);
  EXPECT_EQ(rig.app.commits, (std::vector<std::u32string>{U"า", U"าา"}));
  rig.app.advance(rig.app.update_delay);

  rig.app.offers_surrounding_text = false;
  rig.app.type("kk");
  rig.app.advance(TypingEngine::kCommitEchoPatience - milliseconds(1));
  EXPECT_EQ(rig.app.commits.size(), 3U);
  rig.app.advance(milliseconds(1));
  EXPECT_EQ(rig.app.commits, (std::vector<std::u32string>{U"า", U"าา", U"า", U"า"}));
  EXPECT_EQ(rig.field(), "าาาาา");
}

// Through the X input method protocol (xterm) a key the engine lets go
// overtakes commits still on their way: an Enter typed right after Thai
// waits until they landed, and Thai typed after it lands after it.
TEST(TypingEngine, ThroughTheXInputMethodAKeyRightAfterCommitsLandsAfterThem) {
  Rig rig;
  rig.app.commit_delay = milliseconds(20);
  rig.focus(kXimClient);
  rig.select(kThaiInputSourceId);
  rig.app.type("kk");
  EXPECT_TRUE(rig.app.tap({kReturn, KEY_ENTER, 0}));
  rig.app.type("k");
  rig.app.advance(milliseconds(300));
  EXPECT_EQ(rig.field(), "าา\nา");
}

TEST(TypingEngine, ModifierKeysChangeTheFlagsTheyAreSeenWith) {
  Rig rig;
  Tap tap(rig.engine);
  const EngineKey shift{kShiftL, KEY_LEFTSHIFT, 0};
  EXPECT_FALSE(rig.engine.on_key(shift));
  EXPECT_EQ(rig.engine.modifier_flags(), kFlagShift);
  EXPECT_FALSE(rig.engine.on_key({'B', KEY_B, kShift}));
  EXPECT_FALSE(rig.engine.on_key(released({kShiftL, KEY_LEFTSHIFT, kShift})));
  EXPECT_EQ(rig.engine.modifier_flags(), 0U);
  EXPECT_EQ(tap.seen, (std::vector<SeenEvent>{{InputEventType::FlagsChanged, 0, kFlagShift, ""},
                                              {InputEventType::KeyDown, kB, kFlagShift, "B"},
                                              {InputEventType::FlagsChanged, 0, 0, ""}}));
}

// ---- Taps

TEST(TypingEngine, ATapDropsOnlyTheKeysItDeclaredDroppableAndEveryTapSeesEachKey) {
  Rig rig;
  Tap dropping(rig.engine, TapAnswer::Drop);
  Tap watching(rig.engine);
  dropping.tap->set_droppable_keys({keys::kTab, keys::kDigit1});
  EXPECT_TRUE(rig.app.tap({kTab, KEY_TAB, 0}));
  EXPECT_FALSE(rig.app.tap(us_key('a')));
  EXPECT_TRUE(rig.app.tap({'1', KEY_1, kSuper}));
  rig.settle();
  EXPECT_EQ(rig.field(), "a");
  EXPECT_EQ(watching.seen.size(), 6U);
  EXPECT_EQ(dropping.seen, watching.seen);

  // In the Thai mode a dropped key is not typed either.
  rig.select(kThaiInputSourceId);
  dropping.tap->set_droppable_keys({kK});
  EXPECT_TRUE(rig.app.tap(us_key('k')));
  EXPECT_EQ(rig.field(), "a");
  EXPECT_TRUE(rig.app.commits.empty());
}

// A tap that answers Drop to every key press and records the text of each
// with whether it was told it may drop it. Answering, it may give its keys
// back, as the typing tap's accept does when it hides the offer.
struct DroppingTap {
  DroppingTap(TypingEngine& engine, std::vector<std::uint16_t> droppable, bool gives_keys_back = false) {
    tap = engine.create_event_tap(event_mask_of(InputEventType::KeyDown), [this, gives_keys_back](const InputEvent& event) {
      told.emplace_back(from_utf16(event.text), event.droppable);
      if (gives_keys_back) tap->set_droppable_keys({});
      return TapAnswer::Drop;
    });
    loop = engine.attach_to_run_loop(*tap);
    tap->set_enabled(true);
    tap->set_droppable_keys(std::move(droppable));
  }
  std::vector<std::pair<std::string, bool>> told;
  std::unique_ptr<EventTap> tap;
  std::shared_ptr<TapRunLoop> loop;
};

// The accept hides the offer, and gives the keys back, often before its
// answer is in: the tap is told with each key whether it may drop it, and
// that holds for its answer.
TEST(TypingEngine, AKeyATapMayDropStaysDroppedWhenItsAnswerGivesTheKeysBack) {
  Rig rig;
  DroppingTap dropping(rig.engine, {}, /*gives_keys_back=*/true);
  for (const EngineKey& key : {EngineKey{kTab, KEY_TAB, 0}, EngineKey{'1', KEY_1, kSuper}}) {
    dropping.tap->set_droppable_keys({keys::kTab, keys::kDigit1});
    EXPECT_TRUE(rig.app.tap(key)) << "the key taken reached the application";
    EXPECT_FALSE(rig.app.tap(key)) << "a key given back was dropped";
  }
  EXPECT_EQ(dropping.told, (std::vector<std::pair<std::string, bool>>{{"\t", true}, {"\t", false}, {"1", true},
                                                                       {"1", false}}));
}

TEST(TypingEngine, OnlyEnabledTapsOnARunningLoopSeeKeys) {
  Rig rig;
  Tap disabled(rig.engine);
  disabled.tap->set_enabled(false);
  Tap masked(rig.engine, TapAnswer::Pass, event_mask_of(InputEventType::FlagsChanged));
  Tap stopped(rig.engine);
  stopped.loop->stop();
  stopped.loop->run();  // returns at once: stopped before it ran, and detached
  Tap serving(rig.engine);
  rig.app.type("a");
  EXPECT_TRUE(disabled.seen.empty());
  EXPECT_TRUE(masked.seen.empty());
  EXPECT_TRUE(stopped.seen.empty());
  EXPECT_EQ(serving.seen.size(), 2U);
  serving.tap->invalidate();
  rig.app.type("b");
  EXPECT_EQ(serving.seen.size(), 2U);
}

// A field that says it takes a password or a PIN, one the accessibility bus
// names a password text (GTK 3's hidden entries on GNOME's path say
// nothing), and one of which neither tells, yet or at all.
TEST(TypingEngine, KeysOfAFieldThatIsOrMayBeAPasswordFieldReachNoTapButStillTheField) {
  struct Case {
    std::string_view name;
    FieldPurpose purpose;
    std::optional<ElementKind> element;
    bool bus_answered;
  };
  const Case cases[] = {
      {"password purpose", FieldPurpose::Password, ElementKind::TextField, true},
      {"PIN purpose", FieldPurpose::Pin, ElementKind::TextField, true},
      {"password text on the bus", FieldPurpose::Other, ElementKind::PasswordField, true},
      {"the bus cannot tell", FieldPurpose::Other, std::nullopt, true},
      {"the bus has not answered", FieldPurpose::Other, ElementKind::TextField, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    Tap tap(rig.engine, TapAnswer::Drop);
    tap.tap->set_droppable_keys({keys::kA, keys::kTab});
    Tap shortcuts(rig.engine, TapAnswer::Pass, kKeyEvents | kTapUnreadableFields);
    rig.app.element = c.element;
    rig.app.bus_answers = c.bus_answered;
    rig.engine.on_focus_in(kGtkClient);
    rig.app.run_posted();
    rig.engine.on_purpose(c.purpose);
    rig.app.send_text();
    EXPECT_FALSE(rig.app.tap(us_key('a')));
    EXPECT_FALSE(rig.app.tap({kTab, KEY_TAB, 0}));
    ASSERT_TRUE(rig.engine.post_key_event(KeyEvent{.key_code = keys::kA, .down = true, .flags = 0, .text = {}}));
    rig.app.run_posted();
    rig.settle();
    EXPECT_TRUE(tap.seen.empty());
    EXPECT_TRUE(shortcuts.seen.empty());
    EXPECT_EQ(rig.field(), "aa");
    const auto field = rig.engine.focused_field();
    ASSERT_TRUE(field);
    EXPECT_FALSE(field->readable);
    EXPECT_TRUE(field->text.empty());
    // The next field is an ordinary one once the bus says so and until the
    // field says otherwise.
    rig.engine.on_focus_out();
    rig.app.element = ElementKind::TextField;
    rig.app.bus_answers = true;
    rig.focus(kGtkClient);
    rig.app.type("b");
    EXPECT_EQ(tap.seen.size(), 2U);
  }
}

// A window that just opened: its field did not have the focus on the bus
// yet when the engine asked.
TEST(TypingEngine, WhereTheBusCouldNotTellItIsAskedAgainAtTheNextKey) {
  Rig rig;
  Tap tap(rig.engine);
  rig.app.element = std::nullopt;
  rig.focus(kGtkClient);
  rig.app.element = ElementKind::TextField;
  rig.app.type("a");
  EXPECT_TRUE(tap.seen.empty());
  rig.app.run_posted();
  rig.app.type("b");
  EXPECT_EQ(tap.seen.size(), 4U);
}

// The first keys typed into a field that just took the focus may come
// before the accessibility bus's answer: the taps see them, in their order,
// once it says the field is no password field (a word is never seen
// without its start), and a password field's never.
TEST(TypingEngine, KeysTypedBeforeTheBusAnsweredReachTheTapsOnceItSaysTheFieldIsNoPasswordField) {
  struct Case {
    ElementKind element;
    bool key_before_focus;  // the desktop passes on the first key before it tells the focus
    std::string seen;
  };
  for (const Case& c : {Case{ElementKind::TextField, false, "abc"}, Case{ElementKind::TextField, true, "abc"},
                        Case{ElementKind::PasswordField, false, ""}, Case{ElementKind::PasswordField, true, ""}}) {
    SCOPED_TRACE(c.seen + (c.key_before_focus ? ", a key before the focus" : ""));
    Rig rig;
    rig.app.set_text(U"");
    Tap tap(rig.engine);
    rig.app.element = c.element;
    rig.engine.on_focus_out();
    rig.app.type("x");  // the previous field's: it lost the focus
    rig.engine.on_focus_in(kGtkClient);
    rig.engine.on_focus_out();
    if (c.key_before_focus) rig.app.type("a");
    rig.engine.on_focus_in(kGtkClient);  // the answer waits on the engine's thread
    rig.app.type(c.key_before_focus ? "b" : "ab");
    EXPECT_TRUE(tap.seen.empty());
    rig.app.run_posted();
    rig.app.type("c");
    rig.settle();
    std::string typed;
    for (const SeenEvent& event : tap.seen) {
      if (event.type == InputEventType::KeyDown) typed += event.text;
    }
    EXPECT_EQ(typed, c.seen);
    EXPECT_EQ(rig.field(), "xabc");
    // The application's text, once the field is known to be none.
    EXPECT_EQ(utf8(rig.engine.focused_field()->text), c.seen.empty() ? "" : "xabc");
  }
}

// Those keys reached the field before the taps saw them: no tap may act on
// one as a key it takes away (a shortcut would act beside the key it typed).
TEST(TypingEngine, KeysTheTapsSeeAfterTheyReachedTheFieldCannotBeDropped) {
  Rig rig;
  rig.app.set_text(U"");
  DroppingTap dropping(rig.engine, {keys::kA});
  rig.app.element = ElementKind::TextField;
  rig.engine.on_focus_in(kGtkClient);  // the answer waits on the engine's thread
  EXPECT_FALSE(rig.app.tap(us_key('a')));
  rig.app.run_posted();
  EXPECT_TRUE(rig.app.tap(us_key('a')));
  rig.settle();
  EXPECT_EQ(rig.field(), "a");
  EXPECT_EQ(dropping.told, (std::vector<std::pair<std::string, bool>>{{"a", false}, {"a", true}}));
}

// As on X11, where an application's text cannot be read: a password typed
// at a terminal's prompt looks like any other text.
TEST(TypingEngine, KeysOfAFieldWhoseTextIsNotSeenReachOnlyTapsThatKeepNothing) {
  struct Case {
    std::string_view name;
    std::string_view client;
    bool offers_text;
    ElementKind element;
  };
  const Case cases[] = {
      {"a client of the X input method protocol (xterm)", kXimClient, false, ElementKind::Terminal},
      // GNOME Shell offers the text of every client it relays.
      {"a terminal whose text is offered but never sent", "gnome-shell", true, ElementKind::Terminal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    Tap keeping(rig.engine);
    Tap shortcuts(rig.engine, TapAnswer::Pass, kKeyEvents | kTapUnreadableFields);
    rig.app.offers_surrounding_text = c.offers_text;
    rig.app.element = c.element;
    // Offered, the text comes only when asked: nothing asks here.
    rig.app.reports_late = true;
    rig.app.set_text(U"$ read -s\n");
    rig.engine.on_focus_in(c.client);
    rig.app.run_posted();
    rig.app.type("correct horse");
    rig.settle();
    EXPECT_TRUE(keeping.seen.empty());
    EXPECT_EQ(shortcuts.seen.size(), 26U);
    const auto field = rig.engine.focused_field();
    ASSERT_TRUE(field);
    EXPECT_FALSE(field->readable);
    EXPECT_TRUE(field->text.empty());
    // Seen in a text field whose application offers its text.
    rig.app.offers_surrounding_text = true;
    rig.app.element = ElementKind::TextField;
    rig.focus(kGtkClient);
    rig.app.type("x");
    EXPECT_EQ(keeping.seen.size(), 2U);
    EXPECT_TRUE(rig.engine.focused_field()->readable);
  }
  {
    SCOPED_TRACE("a text field the bus names, whose client stopped offering its text (Chromium)");
    Rig rig;
    Tap keeping(rig.engine);
    rig.app.offers_surrounding_text = false;
    rig.app.element = ElementKind::TextField;
    rig.focus(kGtkClient);
    rig.app.type("x");
    EXPECT_EQ(keeping.seen.size(), 2U);
    EXPECT_TRUE(rig.engine.focused_field()->readable);
  }
}

// ---- Posted keys

TEST(TypingEngine, PostedKeysPassTheTapsAndTypeTheirTextOrReachTheFieldAsLinuxShortcuts) {
  Rig rig;
  Tap tap(rig.engine);
  ASSERT_TRUE(rig.engine.post_key_event(KeyEvent{.key_code = 0, .down = true, .flags = 0, .text = u"ครับ"}));
  ASSERT_TRUE(rig.engine.post_key_event(KeyEvent{.key_code = 0, .down = false, .flags = 0, .text = u"ครับ"}));
  ASSERT_TRUE(rig.engine.post_key_event(KeyEvent{.key_code = keys::kC, .down = true, .flags = kFlagCommand, .text = {}}));
  ASSERT_TRUE(
      rig.engine.post_key_event(KeyEvent{.key_code = keys::kC, .down = false, .flags = kFlagCommand, .text = {}}));
  EXPECT_FALSE(rig.engine.post_key_event(KeyEvent{.key_code = x11::kOtherKey, .down = true, .flags = 0, .text = {}}));
  EXPECT_EQ(rig.app.run_posted(), 4U);
  EXPECT_EQ(rig.app.commits, std::vector<std::u32string>{U"ครับ"});
  EXPECT_EQ(rig.app.forwarded,
            (std::vector<EngineKey>{{'c', KEY_C, kControl}, {'c', KEY_C, kControl | kReleaseMask}}));
  EXPECT_EQ(tap.seen, (std::vector<SeenEvent>{{InputEventType::KeyDown, 0, 0, "ครับ"},
                                              {InputEventType::KeyUp, 0, 0, "ครับ"},
                                              {InputEventType::KeyDown, keys::kC, kFlagCommand, ""},
                                              {InputEventType::KeyUp, keys::kC, kFlagCommand, ""}}));

  // A posted key a tap drops goes no further.
  Tap dropping(rig.engine, TapAnswer::Drop);
  dropping.tap->set_droppable_keys({keys::kTab});
  ASSERT_TRUE(rig.engine.post_key_event(KeyEvent{.key_code = keys::kTab, .down = true, .flags = 0, .text = {}}));
  rig.app.run_posted();
  EXPECT_EQ(rig.app.forwarded.size(), 2U);

  // With no field focused a text would be committed nowhere: it is refused.
  rig.engine.on_focus_out();
  EXPECT_FALSE(rig.engine.post_key_event(KeyEvent{.key_code = 0, .down = true, .flags = 0, .text = u"ก"}));
  rig.app.run_posted();
  EXPECT_EQ(rig.app.commits.size(), 1U);
}

// ---- Replacing the text before the caret, with the application's text

TEST(TypingEngine, FreshTextIsReplacedAtOnceAndVerifiedByTheApplicationsNextText) {
  Rig rig;
  rig.app.set_text(U"สวัสดีคยบ ");
  rig.app.send_text();
  const auto outcome = rig.replace(U"คยบ ", U"ครับ ");
  EXPECT_EQ(rig.app.deletes, (std::vector<std::pair<std::int32_t, std::uint32_t>>{{-4, 4}}));
  EXPECT_EQ(rig.field(), "สวัสดีครับ ");
  EXPECT_FALSE(outcome->has_value());
  rig.app.advance(rig.app.update_delay);
  EXPECT_EQ(*outcome, ReplaceOutcome::Replaced);
}

TEST(TypingEngine, AfterAKeyTheReplacementWaitsForTheApplicationsNewText) {
  Rig rig;
  rig.app.set_text(U"สวัสดีคยบ");
  rig.app.send_text();
  rig.app.type(" ");
  const auto outcome = rig.replace(U"คยบ ", U"ครับ ");
  EXPECT_TRUE(rig.app.deletes.empty());
  // Asked, the application answers once the Space reached the field.
  rig.app.advance(rig.app.forward_delay + rig.app.update_delay);
  EXPECT_EQ(rig.field(), "สวัสดีครับ ");
  rig.app.advance(rig.app.update_delay);
  EXPECT_EQ(*outcome, ReplaceOutcome::Replaced);

  // No text within the patience: nothing is changed.
  rig.app.update_delay = TypingEngine::kTextPatience * 2;
  rig.app.type("x");
  const auto late = rig.replace(U"x", U"y");
  rig.app.advance(TypingEngine::kTextPatience);
  EXPECT_EQ(*late, ReplaceOutcome::Unavailable);
  rig.app.advance(TypingEngine::kTextPatience * 2);
  EXPECT_EQ(rig.field(), "สวัสดีครับ x");
  EXPECT_EQ(rig.app.deletes.size(), 1U);
}

TEST(TypingEngine, TextThatMovedOrASelectionIsLeftAlone) {
  Rig rig;
  rig.app.set_text(U"สวัสดีคยบ x");
  rig.app.send_text();
  EXPECT_EQ(*rig.replace(U"คยบ ", U"ครับ "), ReplaceOutcome::TextMoved);
  rig.app.set_text(U"สวัสดีคยบ ");
  rig.app.anchor = 6;
  rig.app.send_text();
  EXPECT_EQ(*rig.replace(U"คยบ ", U"ครับ "), ReplaceOutcome::TextMoved);
  EXPECT_TRUE(rig.app.deletes.empty());
  EXPECT_TRUE(rig.app.commits.empty());
}

// A client's text can come after keys it got later: one that still holds
// the word is no reason to delete before a caret that has moved on.
TEST(TypingEngine, TextThatMissesKeysTheEngineLetThroughIsNotActedOn) {
  Rig rig;
  rig.app.set_text(U"สวัสดีคยบ");
  rig.app.send_text();
  rig.app.type(" ");
  rig.app.advance(milliseconds(6));
  rig.app.type("x");
  // The text after the Space comes while the x is on its way.
  const auto outcome = rig.replace(U"คยบ ", U"ครับ ");
  rig.app.advance(milliseconds(200));
  EXPECT_EQ(*outcome, ReplaceOutcome::TextMoved);
  EXPECT_TRUE(rig.app.deletes.empty());
  EXPECT_EQ(rig.field(), "สวัสดีคยบ x");
}

// A chat clears the message it sent: what was typed before is gone, and
// the words typed since are still fixed.
TEST(TypingEngine, TextTheApplicationClearedItselfDoesNotStopLaterReplacements) {
  Rig rig;
  rig.app.type("sent ");
  rig.settle();
  rig.app.set_text(U"");
  rig.app.send_text();
  rig.app.type("teh ");
  rig.settle();
  const auto outcome = rig.replace(U"teh ", U"the ");
  rig.settle();
  EXPECT_EQ(*outcome, ReplaceOutcome::Replaced);
  EXPECT_EQ(rig.field(), "the ");
}

TEST(TypingEngine, AClientReportingLateIsAskedAgainUntilItsTextShowsTheKeys) {
  {
    SCOPED_TRACE("a Space");
    Rig rig;
    rig.app.set_text(U"สวัสดีคยบ");
    rig.app.send_text();
    rig.app.reports_late = true;
    rig.app.type(" ");
    const auto outcome = rig.replace(U"คยบ ", U"ครับ ");
    rig.app.advance(milliseconds(200));
    EXPECT_EQ(*outcome, ReplaceOutcome::Replaced);
    EXPECT_EQ(rig.field(), "สวัสดีครับ ");
    EXPECT_GT(rig.app.surrounding_requests, 2);
  }
  {
    // Its effect on the text is not known: the answer must come after it.
    SCOPED_TRACE("an Enter");
    Rig rig;
    rig.app.set_text(U"คยบ");
    rig.app.send_text();
    rig.app.reports_late = true;
    (void)rig.app.tap({kReturn, KEY_ENTER, 0});
    const auto outcome = rig.replace(U"คยบ", U"ครับ");
    rig.app.advance(milliseconds(200));
    EXPECT_EQ(*outcome, ReplaceOutcome::TextMoved);
    EXPECT_TRUE(rig.app.deletes.empty());
    EXPECT_EQ(rig.field(), "คยบ\n");
  }
}

TEST(TypingEngine, AnApplicationThatIgnoresTheDeleteFailsTheReplacement) {
  Rig rig;
  rig.app.applies_delete = false;
  rig.app.set_text(U"สวัสดีคยบ ");
  rig.app.send_text();
  const auto outcome = rig.replace(U"คยบ ", U"ครับ ");
  rig.app.advance(rig.app.update_delay);
  // A text that does not show the change yet may be followed by one that does.
  rig.app.advance(TypingEngine::kTextPatience);
  EXPECT_FALSE(outcome->has_value());
  rig.app.advance(TypingEngine::kVerifyPatience);
  EXPECT_EQ(*outcome, ReplaceOutcome::Failed);
}

TEST(TypingEngine, KeysTypedDuringAReplacementReachTheFieldAfterItInTheirOrder) {
  {
    SCOPED_TRACE("US");
    Rig rig;
    rig.app.set_text(U"สวัสดีคยบ");
    rig.app.send_text();
    rig.app.type(" ");
    const auto outcome = rig.replace(U"คยบ ", U"ครับ ");
    EXPECT_TRUE(rig.app.tap(us_key('o')));
    EXPECT_TRUE(rig.app.tap({kBackSpace, KEY_BACKSPACE, 0}));
    EXPECT_TRUE(rig.app.tap(us_key('k')));
    rig.app.advance(rig.app.forward_delay);
    EXPECT_EQ(rig.field(), "สวัสดีคยบ ");
    rig.app.advance(milliseconds(200));
    EXPECT_EQ(*outcome, ReplaceOutcome::Replaced);
    EXPECT_EQ(rig.field(), "สวัสดีครับ k");
  }
  {
    SCOPED_TRACE("Thai");
    Rig rig;
    rig.select(kThaiInputSourceId);
    rig.app.set_text(U"สวัสดีคยบ ");
    rig.app.send_text();
    const auto outcome = rig.replace(U"คยบ ", U"ครับ ");
    // While the application's new text is awaited: a BackSpace, then a key
    // the engine types. Sent at once, the commit would overtake it.
    EXPECT_TRUE(rig.app.tap({kBackSpace, KEY_BACKSPACE, 0}));
    EXPECT_TRUE(rig.app.tap(us_key('k')));
    EXPECT_TRUE(rig.app.tap(us_key('k')));
    rig.app.advance(milliseconds(200));
    EXPECT_EQ(*outcome, ReplaceOutcome::Replaced);
    EXPECT_EQ(rig.field(), "สวัสดีครับาา");
    EXPECT_EQ(rig.app.commits, (std::vector<std::u32string>{U"ครับ ", U"า", U"า"}));
  }
}

// A fix out of the wrong layout switches the mode with the replacement: the
// keys typed while it ran are the next word's, meant in the new mode.
TEST(TypingEngine, KeysHeldDuringAReplacementThatSwitchesTheModeAreTypedInTheNewMode) {
  struct Case {
    std::string_view from;
    std::string_view to;
    std::string typed;  // US keys
    std::u32string word;
    std::u32string fixed;
    std::string keys;
    std::string field;  // after the replacement and the keys
  };
  const Case cases[] = {
      {kUsInputSourceId, kThaiInputSourceId, "l;ylfu ", U"l;ylfu ", U"สวัสดี ", "8iy[", "สวัสดี ครับ"},
      {kThaiInputSourceId, kUsInputSourceId, "hello ", U"้ำสสน ", U"hello ", "more", "hello more"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    Rig rig;
    rig.select(c.from);
    // Typed, so the engine knows in which units the client counts the text.
    rig.app.type(c.typed);
    rig.settle();
    ASSERT_EQ(rig.field(), to_utf8(c.word));
    const auto outcome = rig.replace(c.word, c.fixed, c.to);
    // Each key pressed and let go while the replacement waits for the text.
    for (const char key : c.keys) (void)rig.app.tap(us_key(key));
    rig.app.advance(milliseconds(200));
    rig.settle();
    EXPECT_EQ(*outcome, ReplaceOutcome::Replaced);
    EXPECT_EQ(rig.field(), c.field);
    EXPECT_EQ(rig.engine.input_source(), c.to);
    // The desktop's indicator follows the switch.
    ASSERT_FALSE(rig.app.modes_shown.empty());
    EXPECT_EQ(rig.app.modes_shown.back(), c.to == kThaiInputSourceId ? EngineMode::Thai : EngineMode::Us);
    // Every key the application got as a key was let go again.
    std::vector<std::uint32_t> down;
    for (const EngineKey& key : rig.app.forwarded) {
      if ((key.state & kReleaseMask) == 0) {
        down.push_back(key.keycode);
      } else {
        EXPECT_EQ(std::erase(down, key.keycode), 1u) << key.keycode;
      }
    }
    EXPECT_TRUE(down.empty());
    // The next key is typed in the new mode, its release eaten with it.
    (void)rig.app.tap(us_key(c.keys.front()));
    rig.settle();
    EXPECT_EQ(rig.field(), c.field + std::string(c.to == kThaiInputSourceId ? "ค" : "m"));
  }
  {
    SCOPED_TRACE("not made: the keys stay in the old mode");
    Rig rig;
    rig.app.set_text(U"l;ylfu ");
    rig.app.send_text();
    const auto outcome = rig.replace(U"l;ylfx ", U"สวัสดี ", kThaiInputSourceId);
    (void)rig.app.tap(us_key('8'));
    rig.app.advance(milliseconds(200));
    rig.settle();
    EXPECT_EQ(*outcome, ReplaceOutcome::TextMoved);
    EXPECT_EQ(rig.field(), "l;ylfu 8");
    EXPECT_EQ(rig.engine.input_source(), kUsInputSourceId);
  }
}

TEST(TypingEngine, AFocusChangeEndsAReplacementWaitingForText) {
  Rig rig;
  rig.app.set_text(U"คยบ");
  rig.app.send_text();
  rig.app.type(" ");
  const auto outcome = rig.replace(U"คยบ ", U"ครับ ");
  EXPECT_TRUE(rig.app.tap(us_key('x')));
  rig.engine.on_focus_out();
  EXPECT_EQ(*outcome, ReplaceOutcome::Unavailable);
  rig.app.advance(milliseconds(200));
  EXPECT_EQ(rig.field(), "คยบ x");
  EXPECT_TRUE(rig.app.deletes.empty());

  rig.engine.on_focus_in(kGtkClient);
  rig.engine.on_engine_active(false);
  rig.app.send_text();
  EXPECT_EQ(*rig.replace(U"x", U"y"), ReplaceOutcome::Unavailable);
}

// ---- The client's text: a window around the caret, in the client's units

// Megabytes around the caret: only a window of it is kept, and the word
// before the caret is replaced all the same.
TEST(TypingEngine, OfAHugeTextOnlyAWindowAroundTheCaretIsKept) {
  constexpr std::size_t kReach = TypingEngine::kTextReach;
  std::u32string huge;
  while (huge.size() < 10'000'000) huge += U"ข้อความ text ";
  Rig rig;
  // The client showed it counts code points: as a byte offset its caret
  // would cut a character.
  rig.app.set_text(U"ดี");
  rig.app.cursor = rig.app.anchor = 1;
  rig.app.send_text();
  rig.app.set_text(huge + U"สวัสดีคยบ ");
  rig.app.send_text();
  auto field = rig.engine.focused_field();
  ASSERT_TRUE(field);
  ASSERT_EQ(field->text.size(), kReach);
  EXPECT_EQ(field->cursor, kReach);
  EXPECT_TRUE(field->text.ends_with(U"สวัสดีคยบ "));
  EXPECT_TRUE(field->text == rig.app.text.substr(rig.app.text.size() - kReach));
  const auto outcome = rig.replace(U"คยบ ", U"ครับ ");
  rig.app.advance(rig.app.update_delay);
  EXPECT_EQ(*outcome, ReplaceOutcome::Replaced);
  EXPECT_EQ(rig.app.text.size(), huge.size() + 11);
  EXPECT_TRUE(rig.app.text.ends_with(U"สวัสดีครับ "));

  // A click puts the caret in the middle; then everything is selected.
  rig.engine.on_reset();
  rig.app.cursor = rig.app.anchor = 5'000'000;
  rig.app.send_text();
  field = rig.engine.focused_field();
  EXPECT_TRUE(field->text == rig.app.text.substr(5'000'000 - kReach, 2 * kReach));
  EXPECT_EQ(field->cursor, kReach);
  rig.app.anchor = 0;
  rig.app.cursor = static_cast<std::uint32_t>(rig.app.text.size());
  rig.app.send_text();
  field = rig.engine.focused_field();
  EXPECT_EQ(field->text.size(), kReach);
  EXPECT_EQ(field->cursor, kReach);
  EXPECT_EQ(field->anchor, 0U);
}

// GNOME 43 relays its clients' offsets in UTF-8 bytes: a Thai character is
// three. Behind it GTK 3 reads a delete's length in bytes and GTK 4 in
// characters, so the first delete takes the same text read either way, and
// the text read back tells how the rest is spoken. ASCII reads alike.
TEST(TypingEngine, AClientThatCountsInBytesIsSpokenToAsItReadsDeletesOrNotAtAll) {
  using Deletes = std::vector<std::pair<std::int32_t, std::uint32_t>>;
  struct Case {
    std::string_view name;
    bool deletes_characters;
    std::u32string text;  // the caret at the end, but where `caret` says
    std::optional<std::uint32_t> caret;
    bool learned;  // the client showed its units at an earlier caret
    std::u32string expected;
    std::u32string replacement;
    Deletes deleted;  // none: nothing is changed
    std::u32string field;
  };
  const Case cases[] = {
      {"caret past the last character", false, U"สวัสดีคยบ ", std::nullopt, false, U"คยบ ", U"ครับ ",
       {{-4, 4}, {-6, 6}}, U"สวัสดีครับ "},
      {"deletes read in characters", true, U"สวัสดีคยบ ", std::nullopt, false, U"คยบ ", U"ครับ ", {{-4, 4}},
       U"สวัสดีครับ "},
      {"ASCII", false, U"hello teh ", std::nullopt, false, U"teh ", U"the ", {{-4, 4}}, U"hello the "},
      {"ASCII, deletes read in characters", true, U"hello teh ", std::nullopt, false, U"teh ", U"the ", {{-4, 4}},
       U"hello the "},
      {"caret that fits either, units unknown", false, U"ดีคยบ abcdefghijklmnop", 6, false, U"คยบ ", U"ครับ ", {},
       U"ดีคยบ abcdefghijklmnop"},
      {"caret that fits either, units shown before", false, U"ดีคยบ abcdefghijklmnop", 6, true, U"คยบ ", U"ครับ ",
       {{-4, 4}, {-6, 6}}, U"ดีครับ abcdefghijklmnop"},
      // Its last character and Space are more bytes than the word holds
      // characters: no first delete takes the same text either way.
      {"too short to tell", true, U"ab กข ", std::nullopt, false, U"กข ", U"ขก ", {}, U"ab กข "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.app.counts_bytes = true;
    rig.app.deletes_characters = c.deletes_characters;
    rig.app.set_text(c.text);
    if (c.learned) rig.app.send_text();
    if (c.caret) rig.app.cursor = rig.app.anchor = *c.caret;
    rig.app.send_text();
    const auto outcome = rig.replace(c.expected, c.replacement);
    rig.app.advance(TypingEngine::kTextPatience * 2);
    EXPECT_EQ(*outcome, c.deleted.empty() ? ReplaceOutcome::Unavailable : ReplaceOutcome::Replaced);
    EXPECT_EQ(rig.app.deletes, c.deleted);
    EXPECT_EQ(utf8(rig.app.text), utf8(c.field));
  }
}

// A word typed in the wrong layout may start with a Thai vowel mark, which
// joins the space before it into one character. A browser deletes whole
// characters: the replacement takes that character whole and puts its start
// back, and the text comes out exactly as asked.
TEST(TypingEngine, AReplacementThatStartsInsideACharacterTakesItWhole) {
  Rig rig;
  rig.app.deletes_whole_characters = true;
  rig.app.set_text(U"สวัสดี ้ำสสน ");
  rig.app.send_text();
  const auto outcome = rig.replace(U"้ำสสน ", U"hello ");
  rig.app.advance(TypingEngine::kTextPatience * 2);
  EXPECT_EQ(*outcome, ReplaceOutcome::Replaced);
  EXPECT_EQ(utf8(rig.app.text), "สวัสดี hello ");
}

// Before the client showed its units, a caret that fits either reading is
// read the way that ends with what the user typed.
TEST(TypingEngine, ACaretThatFitsEitherUnitIsReadAsTheWordTypedBeforeItShows) {
  Rig rig;
  rig.app.counts_bytes = true;
  rig.app.set_text(U"ดีคยบzzzzzzzzzzzzzzzzzzzz");
  rig.app.cursor = rig.app.anchor = 5;
  rig.select(kThaiInputSourceId);
  rig.app.type("l;y ");
  rig.settle();
  ASSERT_EQ(rig.field(), "ดีคยบสวั zzzzzzzzzzzzzzzzzzzz");
  const auto outcome = rig.replace(U"สวั ", U"ดี ");
  rig.app.advance(TypingEngine::kTextPatience * 2);
  EXPECT_EQ(*outcome, ReplaceOutcome::Replaced);
  EXPECT_EQ(rig.app.deletes, (std::vector<std::pair<std::int32_t, std::uint32_t>>{{-4, 4}, {-6, 6}}));
  EXPECT_EQ(rig.field(), "ดีคยบดี zzzzzzzzzzzzzzzzzzzz");
}

// After a replacement whose check failed, later deletes are spoken in bytes
// unless the text read back refuted them: an application that shows its
// text only after the check's patience says nothing of its units, and is
// taken to read deletes in bytes, as its offsets count.
TEST(TypingEngine, ASlowApplicationsSilenceDoesNotRefuteDeletesInBytes) {
  Rig rig;
  rig.app.counts_bytes = true;
  rig.app.set_text(U"ab ดีมาก");
  rig.app.send_text();
  rig.app.update_delay = TypingEngine::kVerifyPatience * 2;
  const auto first = rig.replace(U"ดีมาก", U"ok");
  rig.app.advance(TypingEngine::kVerifyPatience * 3);
  EXPECT_EQ(*first, ReplaceOutcome::Failed);
  EXPECT_EQ(rig.field(), "ab ok");
  rig.app.update_delay = milliseconds(4);
  rig.focus(kGtkClient);
  rig.app.set_text(U"ดีคยบ");
  rig.app.send_text();
  const auto second = rig.replace(U"คยบ", U"ครับ");
  rig.app.advance(TypingEngine::kTextPatience * 2);
  EXPECT_EQ(*second, ReplaceOutcome::Replaced);
  EXPECT_EQ(rig.field(), "ดีครับ");
}

// ---- The text around the caret: a selection, and text after the caret

// The engine reads the field as the application reports it, split at its
// selection, and replaces a selection or the text on both sides of the
// caret as one range.
TEST(TypingEngine, TheTextAroundTheCaretIsReadAndReplacedWithItsSelection) {
  using Deletes = std::vector<std::pair<std::int32_t, std::uint32_t>>;
  struct Case {
    std::string_view name;
    std::uint32_t cursor;
    std::uint32_t anchor;
    bool reports_selection;
    bool counts_bytes;
    TypingEngine::Expected expected;
    ReplaceOutcome outcome;
    Deletes deletes;
    std::u32string field;
  };
  const std::u32string text = U"สวัสดี คยบ ok";  // คยบ at 7..10
  const Case cases[] = {
      {"a selection, the caret at its end", 10, 7, true, false, {U"", U"คยบ", U""}, ReplaceOutcome::Replaced,
       {{-3, 3}}, U"สวัสดี ครับ ok"},
      {"a selection, the caret at its start", 7, 10, true, false, {U"", U"คยบ", U""}, ReplaceOutcome::Replaced,
       {{0, 3}}, U"สวัสดี ครับ ok"},
      {"a selection the client does not report, the caret at its end", 10, 7, false, false, {U"", U"คยบ", U""},
       ReplaceOutcome::Replaced, {{-3, 3}}, U"สวัสดี ครับ ok"},
      {"a selection the client does not report, the caret at its start", 7, 10, false, false, {U"", U"คยบ", U""},
       ReplaceOutcome::Replaced, {{0, 3}}, U"สวัสดี ครับ ok"},
      {"another selection", 13, 11, true, false, {U"", U"คยบ", U""}, ReplaceOutcome::TextMoved, {}, text},
      {"the text on both sides of the caret", 7, 7, true, false, {U"สวัสดี ", U"", U"คยบ ok"},
       ReplaceOutcome::Replaced, {{-7, 13}}, U"สวัสดี ครับ ok"},
      {"the text on both sides of the caret, in bytes", 7, 7, true, true, {U"สวัสดี ", U"", U"คยบ ok"},
       ReplaceOutcome::Replaced, {{-4, 4}, {-15, 27}}, U"สวัสดี ครับ ok"},
      {"text after the caret that changed", 7, 7, true, false, {U"สวัสดี ", U"", U"คยบ ox"}, ReplaceOutcome::TextMoved,
       {}, text},
      {"text is selected where none is expected", 10, 7, true, false, {U"สวัสดี คยบ", U"", U" ok"},
       ReplaceOutcome::TextMoved, {}, text},
      // Its commit would delete the selection too.
      {"a selection the client does not report, where none is expected", 10, 7, false, false,
       {U"สวัสดี คยบ", U"", U" ok"}, ReplaceOutcome::SelectionUnknown, {}, text},
      {"the text on both sides of the caret, of a client that does not report selections", 7, 7, false, false,
       {U"สวัสดี ", U"", U"คยบ ok"}, ReplaceOutcome::SelectionUnknown, {}, text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(/*hides_selection=*/!c.reports_selection);
    rig.app.counts_bytes = c.counts_bytes;
    rig.app.set_text(text);
    rig.app.cursor = c.cursor;
    rig.app.anchor = c.anchor;
    rig.app.send_text();
    const std::u32string& whole = c.expected.before + c.expected.selected + c.expected.after;
    const std::u32string replacement = whole == U"คยบ" ? U"ครับ" : U"สวัสดี ครับ ok";
    auto outcome = std::make_shared<std::optional<ReplaceOutcome>>();
    rig.engine.replace_around_caret(c.expected, replacement, [outcome](ReplaceOutcome value) { *outcome = value; });
    rig.app.advance(TypingEngine::kTextPatience * 2);
    EXPECT_EQ(*outcome, c.outcome);
    EXPECT_EQ(rig.app.deletes, c.deletes);
    EXPECT_EQ(utf8(rig.app.text), utf8(c.field));
    if (c.outcome == ReplaceOutcome::Replaced) {
      EXPECT_EQ(rig.app.cursor, text.find(U"คยบ") + 4 + (whole == U"คยบ" ? 0 : 3));
    }
  }
}

// A client that does not tell its selection (GTK 3) may hide one, which
// the commit would delete: only characters just typed before the caret
// are replaced there, as a Space's word fix does. A click resets the input
// method, and may have selected text since.
TEST(TypingEngine, OfAClientThatHidesItsSelectionOnlyTextJustTypedIsReplaced) {
  Rig rig(/*hides_selection=*/true);
  rig.app.set_text(U"ab ");
  rig.app.send_text();
  rig.app.type("helo ");
  rig.settle();
  auto outcome = rig.replace(U"helo ", U"hello ");
  rig.app.advance(TypingEngine::kTextPatience * 2);
  EXPECT_EQ(*outcome, ReplaceOutcome::Replaced);
  EXPECT_EQ(rig.field(), "ab hello ");

  rig.engine.on_reset();
  rig.app.anchor = 0;
  rig.app.send_text();
  const std::vector<std::u32string> commits = rig.app.commits;
  const std::size_t deletes = rig.app.deletes.size();
  outcome = rig.replace(U"hello ", U"x");
  rig.app.advance(TypingEngine::kTextPatience * 2);
  EXPECT_EQ(*outcome, ReplaceOutcome::SelectionUnknown);
  EXPECT_EQ(rig.field(), "ab hello ");
  EXPECT_EQ(rig.app.commits, commits);
  EXPECT_EQ(rig.app.deletes.size(), deletes);
}

// Read from another thread, as the program's flows do.
std::optional<TextAroundCaret> read_around_caret(Rig& rig) {
  std::optional<TextAroundCaret> around;
  std::thread reader([&] { around = rig.engine.text_around_caret(); });
  EXPECT_TRUE(rig.app.wait_for_post());
  rig.app.run_posted();
  rig.app.advance(TypingEngine::kTextPatience);
  reader.join();
  return around;
}

TEST(TypingEngine, TheTextAroundTheCaretIsWhatTheApplicationReportsWhenAsked) {
  Rig rig;
  rig.app.counts_bytes = true;
  rig.app.set_text(U"สวัสดี คยบ ok");
  rig.app.send_text();
  // A click selected a word since: the application is asked again.
  rig.engine.on_reset();
  rig.app.cursor = 10;
  rig.app.anchor = 7;
  const int asked = rig.app.surrounding_requests;
  EXPECT_EQ(read_around_caret(rig), (TextAroundCaret{u"สวัสดี ", u"คยบ", u" ok"}));
  EXPECT_EQ(rig.app.surrounding_requests, asked + 1);

  // What was typed where the application reports no text is not the field.
  Rig typed_only;
  typed_only.app.offers_surrounding_text = false;
  typed_only.app.type("teh ");
  ASSERT_TRUE(typed_only.engine.focused_field());
  EXPECT_EQ(typed_only.engine.focused_field()->text, U"teh ");
  EXPECT_EQ(read_around_caret(typed_only), std::nullopt);
  auto outcome = std::make_shared<std::optional<ReplaceOutcome>>();
  typed_only.engine.replace_around_caret({U"", U"teh", U" "}, U"the ",
                                         [outcome](ReplaceOutcome value) { *outcome = value; });
  typed_only.settle();
  EXPECT_EQ(*outcome, ReplaceOutcome::Unavailable);
  EXPECT_TRUE(typed_only.app.forwarded.empty());
}

// ---- Without the application's text: BackSpaces and a late commit

TEST(TypingEngine, WithoutTheApplicationsTextTheEngineDeletesWhatItSawTypedWithBackSpaces) {
  Rig rig;
  rig.app.offers_surrounding_text = false;
  rig.app.type("abd");
  (void)rig.app.tap({kBackSpace, KEY_BACKSPACE, 0});
  rig.app.type("c ");
  const auto outcome = rig.replace(U"abc ", U"xyz ");
  const EngineKey backspace{kBackSpace, KEY_BACKSPACE, 0};
  EXPECT_EQ(rig.app.forwarded, (std::vector<EngineKey>{backspace, released(backspace), backspace, released(backspace),
                                                       backspace, released(backspace), backspace, released(backspace)}));
  rig.app.advance(milliseconds(10));
  EXPECT_TRUE(rig.app.tap(us_key('q')));
  EXPECT_EQ(rig.field(), "");
  rig.app.advance(TypingEngine::kCommitAfterForwardedKeys - milliseconds(11));
  EXPECT_TRUE(rig.app.commits.empty());
  EXPECT_FALSE(outcome->has_value());
  rig.app.advance(milliseconds(1));
  EXPECT_EQ(rig.app.commits, std::vector<std::u32string>{U"xyz "});
  EXPECT_EQ(*outcome, ReplaceOutcome::Replaced);
  rig.app.advance(milliseconds(100));
  EXPECT_EQ(rig.field(), "xyz q");

  // What the engine did not see typed is not replaced.
  EXPECT_EQ(*rig.replace(U"xyz x", U"abc"), ReplaceOutcome::Unavailable);
  (void)rig.app.tap({0xFF51, KEY_LEFT, 0});  // Left
  const auto after_left = rig.replace(U"q", U"w");
  rig.settle();
  EXPECT_EQ(*after_left, ReplaceOutcome::Unavailable);
  rig.engine.on_focus_out();
  rig.engine.on_focus_in(kGtkClient);
  rig.settle();
  EXPECT_EQ(*rig.replace(U"", U"w"), ReplaceOutcome::Replaced);
  EXPECT_EQ(rig.app.forwarded.size(), 10U);
}

// BackSpaces are safe only where the commit cannot overtake them: not
// through the X input method protocol, nor where the daemon has not said
// which client the field is.
TEST(TypingEngine, WithoutTheApplicationsTextNothingIsReplacedWhereACommitMayOvertakeTheBackSpaces) {
  for (const std::string_view client : {kXimClient, std::string_view()}) {
    SCOPED_TRACE(client);
    Rig rig;
    rig.app.offers_surrounding_text = false;
    rig.engine.on_focus_in(client);
    rig.app.type("teh ");
    const auto outcome = rig.replace(U"teh ", U"the ");
    rig.settle();
    EXPECT_EQ(*outcome, ReplaceOutcome::Unavailable);
    EXPECT_TRUE(rig.app.forwarded.empty());
    EXPECT_TRUE(rig.app.commits.empty());
    EXPECT_EQ(rig.field(), "teh ");
  }
}

// ---- From the program's threads: UTF-16 in, code points to the daemon

TEST(TypingEngine, ACallerOnAnotherThreadWaitsForTheEngineAndCountsInUtf16) {
  Rig rig;
  rig.app.set_text(U"ok 😀x");
  rig.app.send_text();
  std::optional<ReplaceOutcome> outcome;
  std::thread worker([&] { outcome = rig.engine.replace_text_around_caret(TextAroundCaret{u"😀x", {}, {}}, u"ดี"); });
  ASSERT_TRUE(rig.app.wait_for_post());
  rig.app.run_posted();
  EXPECT_EQ(rig.app.deletes, (std::vector<std::pair<std::int32_t, std::uint32_t>>{{-2, 2}}));
  rig.app.advance(rig.app.update_delay);
  worker.join();
  EXPECT_EQ(outcome, ReplaceOutcome::Replaced);
  EXPECT_EQ(rig.field(), "ok ดี");

  // The engine thread ends with the request unrun: the caller is told at once.
  std::thread dropped([&] { outcome = rig.engine.replace_text_around_caret(TextAroundCaret{u"ดี", {}, {}}, u"x"); });
  ASSERT_TRUE(rig.app.wait_for_post());
  rig.app.stop_engine_thread();
  dropped.join();
  EXPECT_EQ(outcome, ReplaceOutcome::Unavailable);
  EXPECT_EQ(rig.engine.replace_text_around_caret(TextAroundCaret{u"ดี", {}, {}}, u"x"), ReplaceOutcome::Unavailable);
}

// ---- Candidates beside the caret

// The daemon's list stands where the program's own window cannot: on X11
// while the caret's place is not known; on Wayland, where the program's
// windows cannot reach another application's caret, always (the desktop
// may know the caret's place where the engine does not).
TEST(TypingEngine, TheDaemonShowsCandidatesWhereTheProgramsOwnWindowCannotStandBesideTheCaret) {
  struct Case {
    const char* name;
    bool own_window_placeable;
    bool caret_known;
    bool listed;
  };
  const Case cases[] = {
      {"X11, caret unknown", true, false, true},
      {"X11, caret known", true, true, false},
      {"Wayland, caret known", false, true, true},
      {"Wayland, caret unknown", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    if (c.caret_known) rig.engine.on_cursor_location(ScreenRect{100, 200, 0, 18});
    EXPECT_EQ(rig.engine.show_candidates({u"ครับ", u"คับ"}, c.own_window_placeable), c.listed);
    rig.engine.hide_candidates();
    rig.app.run_posted();
    using Lists = std::vector<std::vector<std::u32string>>;
    EXPECT_EQ(rig.app.candidates_shown, (c.listed ? Lists{{U"ครับ", U"คับ"}} : Lists{}));
    EXPECT_EQ(rig.app.candidates_hidden, 1);
  }

  // A click on an option is its shortcut, for the taps.
  Rig rig;
  Tap tap(rig.engine);
  rig.engine.on_candidate_clicked(1);
  EXPECT_EQ(tap.seen, (std::vector<SeenEvent>{{InputEventType::KeyDown, keys::kDigit2, kFlagCommand, "2"}}));
}

// The list stands beside the caret of the field it was offered in: when the
// focus leaves, it goes, and the taps see a click, which ends the offer (so
// Tab in the next field is the application's). Only a shown list does so.
TEST(TypingEngine, TheListGoesWithTheFocusAndTheTapsSeeAClick) {
  const SeenEvent click{InputEventType::LeftMouseDown, 0, 0, ""};
  Rig rig;
  Tap tap(rig.engine, TapAnswer::Pass, kKeyEvents | event_mask_of(InputEventType::LeftMouseDown));
  auto offer = [&] { ASSERT_TRUE(rig.engine.show_candidates({u"ครับ"}, /*own_window_placeable=*/false)); };

  offer();
  rig.app.run_posted();
  rig.engine.on_focus_out();
  EXPECT_EQ(rig.app.candidates_hidden, 1);
  EXPECT_EQ(tap.seen, std::vector<SeenEvent>{click});
  rig.focus(kGtkClient);
  EXPECT_EQ(tap.seen, std::vector<SeenEvent>{click});

  // Asked for as the focus left: never shown, the offer ends all the same.
  offer();
  rig.engine.on_focus_out();
  rig.app.run_posted();
  EXPECT_EQ(rig.app.candidates_shown.size(), 1U);
  EXPECT_EQ(tap.seen, (std::vector<SeenEvent>{click, click}));

  // Taken away by the program, or with the engine put out of use: no more.
  rig.focus(kGtkClient);
  offer();
  rig.engine.hide_candidates();
  rig.app.run_posted();
  rig.engine.on_focus_out();
  rig.focus(kGtkClient);
  offer();
  rig.app.run_posted();
  rig.engine.on_engine_active(false);
  EXPECT_EQ(tap.seen, (std::vector<SeenEvent>{click, click, click}));
  EXPECT_EQ(rig.app.candidates_shown.size(), 3U);
}

}  // namespace
}  // namespace quillora::ibus::testing
