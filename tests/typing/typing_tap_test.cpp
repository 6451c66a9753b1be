/*
 * Drives the typing tap with simulated keys and clicks and checks its decisions: what it keeps in
 * the word and recent-text buffers, whether it counts the event, which follow-up work it starts
 * and whether it drops the key. The work is recorded as text instead of being done. The later
 * tests cover installing, losing and regaining the tap, some with run() or serve() on a second
 * thread. The switches, the event count, the fix flag and the offer are process-wide, so the
 * fixture resets flags and the tests compare differences in the count.
 */
#include "typing/typing_tap.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>

#include "support/diag_capture.h"
#include "support/test_app.h"
#include "typing/recording_work.h"
#include "typing/suggestion_state.h"
#include "typing/typing_flags.h"

namespace quillora::testing {
namespace {

constexpr const char* kStarted = "[Quillora] Auto Space event tap started (probe ok: true)\n";
constexpr const char* kRemoved = "[Quillora] Accessibility permission removed: stopped Auto Space event tap\n";
constexpr const char* kWaiting = "[Quillora] Waiting for Accessibility permission to start Auto Space event tap...\n";

class TypingTapTest : public ::testing::Test {
 protected:
  TypingTapTest() {
    t.desktop.set_accessibility_trusted(true);
    t.desktop.open_app();
  }
  // These flags outlive the fixture; one left on would change how the next test's keys are
  // handled.
  ~TypingTapTest() override {
    AUTO_FIX_ON_SPACE().store(false);
    GHOST_TEXT_ENABLED().store(false);
    FIX_IN_PROGRESS().store(false);
    SUGGESTION_VISIBLE().store(false);
    set_suggestion_state(std::nullopt);
    LAST_WARM_SECS().store(0);
  }

  void switches(bool auto_space, bool prediction) {
    AUTO_FIX_ON_SPACE().store(auto_space);
    GHOST_TEXT_ENABLED().store(prediction);
  }
  // The word buffer and the recent text, read without changing them.
  std::string word() {
    // Taking the word empties the buffer, so it is put back. Appending directly to the state
    // counts no event and starts no work.
    std::string word = tap.state().take_word_buffer();
    tap.state().append_typed_chars(word, false);
    return word;
  }
  std::string recent() {
    // Pushing an empty word returns the text as it was but adds a space, so the buffers are then
    // cleared. That takes the current word too: call word() before recent().
    std::string recent = tap.state().push_recent_text("");
    tap.state().clear_typing_buffers();
    return recent;
  }
  // What the key or click started, once it ran.
  std::vector<std::string> started() {
    t.runtime.run_until_idle();
    return work.take();
  }

  DiagCapture diag;
  TestApp t;
  RecordingWork work;
  TypingTap tap{t.app, work};
};

using Calls = std::vector<std::string>;

// Each event runs under the four switch settings, starting from the word "ab" and the recent text
// "hi ". A row gives the buffers afterwards, the growth of the event count and the work started,
// in order. In the space row "ab" moves to the recent text, giving "hi ab ", while auto_fix gets
// the word and the text before it, "ab|hi ".
TEST_F(TypingTapTest, EachEventByTheTwoSwitches) {
  struct Expect {
    std::string word;
    std::string recent;
    std::uint64_t seq_added;
    Calls calls;
  };
  struct Case {
    const char* event;
    std::function<void(SimDesktop&)> happen;
    // Auto Space only, word prediction only, both. With both off every
    // key-down empties the buffers and counts nothing; a click changes
    // nothing.
    Expect auto_space, prediction, both;
  };
  const Expect cleared{"", "", 1, {}};
  const Expect cleared_hidden{"", "", 1, {"hide"}};
  // A digit starts ghost_job but not ghost_text, where a letter starts both, and a delete starts
  // no pause_fix. A key with just control characters leaves "ab" as it was but still starts the
  // work of a typed character, unlike a key with no text, which hides the suggestion.
  const Case cases[] = {
      {"click", [](SimDesktop& d) { d.click(); }, {"ab", "hi ", 0, {}}, cleared_hidden, cleared_hidden},
      {"space", [](SimDesktop& d) { d.type(" "); },
       {"", "hi ab ", 1, {"auto_fix(ab|hi )"}},
       {"", "hi ab ", 1, {"hide", "count(ab)", "ghost_text"}},
       {"", "hi ab ", 1, {"hide", "count(ab)", "ghost_text", "auto_fix(ab|hi )"}}},
      {"letter", [](SimDesktop& d) { d.type("c"); },
       {"abc", "hi ", 1, {"pause_fix"}},
       {"abc", "hi ", 1, {"ghost_job(abc)", "ghost_text"}},
       {"abc", "hi ", 1, {"pause_fix", "ghost_job(abc)", "ghost_text"}}},
      {"shift+letter", [](SimDesktop& d) { d.press(SimDesktop::kTextKey, kFlagShift, u"C"); },
       {"abC", "hi ", 1, {"pause_fix"}},
       {"abC", "hi ", 1, {"ghost_job(abC)", "ghost_text"}},
       {"abC", "hi ", 1, {"pause_fix", "ghost_job(abC)", "ghost_text"}}},
      {"digit", [](SimDesktop& d) { d.type("1"); },
       {"ab1", "hi ", 1, {"pause_fix"}},
       {"ab1", "hi ", 1, {"ghost_job(ab1)"}},
       {"ab1", "hi ", 1, {"pause_fix", "ghost_job(ab1)"}}},
      {"delete", [](SimDesktop& d) { d.press(keys::kDelete); },
       {"a", "hi ", 1, {}},
       {"a", "hi ", 1, {"ghost_job(a)"}},
       {"a", "hi ", 1, {"ghost_job(a)"}}},
      {"return", [](SimDesktop& d) { d.press(keys::kReturn); }, cleared, cleared_hidden, cleared_hidden},
      {"left", [](SimDesktop& d) { d.press(keys::kLeft); }, cleared, cleared_hidden, cleared_hidden},
      {"option+letter", [](SimDesktop& d) { d.press(SimDesktop::kTextKey, kFlagOption, u"å"); }, cleared,
       cleared_hidden, cleared_hidden},
      {"cmd+c", [](SimDesktop& d) { d.press(keys::kC, kFlagCommand, u"c"); }, cleared, cleared_hidden,
       cleared_hidden},
      // Home ends the word only while word prediction is on; otherwise it is a
      // key that types nothing.
      {"home", [](SimDesktop& d) { d.press(keys::kHome); }, {"ab", "hi ", 1, {}}, cleared_hidden,
       cleared_hidden},
      {"key typing nothing", [](SimDesktop& d) { d.press(SimDesktop::kTextKey); },
       {"ab", "hi ", 1, {}},
       {"ab", "hi ", 1, {"hide"}},
       {"ab", "hi ", 1, {"hide"}}},
      {"control characters only", [](SimDesktop& d) { d.press(SimDesktop::kTextKey, 0, u"\x01"); },
       {"ab", "hi ", 1, {"pause_fix"}},
       {"ab", "hi ", 1, {"ghost_job(ab)"}},
       {"ab", "hi ", 1, {"pause_fix", "ghost_job(ab)"}}},
  };
  ASSERT_EQ(tap.install(), TypingTap::Install::Installed);
  // A suggestion is shown, so hides are started.
  SUGGESTION_VISIBLE().store(true);
  for (const Case& c : cases) {
    const std::pair<bool, bool> settings[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto& [auto_space, prediction] : settings) {
      SCOPED_TRACE(std::string(c.event) + " auto_space=" + (auto_space ? "on" : "off") +
                   " prediction=" + (prediction ? "on" : "off"));
      switches(auto_space, prediction);
      tap.state().clear_typing_buffers();
      tap.state().append_typed_chars("ab", false);
      tap.state().push_recent_text("hi");
      const std::uint64_t seq_before = EVENT_SEQ().load();

      c.happen(t.desktop);

      Expect expect = auto_space && prediction ? c.both : auto_space ? c.auto_space : prediction ? c.prediction
                                                                                                  : Expect{};
      if (!auto_space && !prediction) {
        expect = std::string(c.event) == "click" ? Expect{"ab", "hi ", 0, {}} : Expect{"", "", 0, {}};
      }
      EXPECT_EQ(EVENT_SEQ().load() - seq_before, expect.seq_added);
      EXPECT_EQ(started(), expect.calls);
      EXPECT_EQ(word(), expect.word);
      EXPECT_EQ(recent(), expect.recent);
    }
  }
}

TEST_F(TypingTapTest, ShortWordsAndTheWordLimitStartNoAutoFix) {
  ASSERT_EQ(tap.install(), TypingTap::Install::Installed);
  switches(true, false);
  // The first space ends an empty word and leaves one space; "a" and the second space make it " a
  // ". A word of one character starts neither pause_fix nor auto_fix.
  t.desktop.type(" a ");
  EXPECT_EQ(started(), Calls{});
  EXPECT_EQ(recent(), " a ");

  // 63 characters and a key bringing two: the buffer is emptied.
  tap.state().append_typed_chars(std::string(63, 'x'), false);
  t.desktop.press(SimDesktop::kTextKey, 0, u"yz");
  // 63 + 2 = 65 passes the limit of 64, and a key that empties the buffer this way starts no
  // pause_fix.
  EXPECT_EQ(started(), Calls{});
  EXPECT_EQ(word(), "");
}

// Keys that a flow posts come back through the tap. While the flag is held for such a flow, a key
// reaches the field but changes neither the count nor the buffers, and starts no work.
TEST_F(TypingTapTest, WhileAFlowHoldsTheFlagKeysPassUntouched) {
  ASSERT_EQ(tap.install(), TypingTap::Install::Installed);
  switches(true, true);
  SUGGESTION_VISIBLE().store(true);
  tap.state().append_typed_chars("ab", false);
  FIX_IN_PROGRESS().store(true);
  const std::uint64_t seq_before = EVENT_SEQ().load();
  t.desktop.type("cd ");
  t.desktop.press(keys::kLeft, kFlagShift);
  EXPECT_EQ(EVENT_SEQ().load(), seq_before);
  EXPECT_EQ(started(), Calls{});
  EXPECT_EQ(word(), "ab");
  EXPECT_EQ(t.desktop.field(), "cd[ ]");

  // Clicks still follow the click rule.
  t.desktop.click();
  EXPECT_EQ(EVENT_SEQ().load(), seq_before + 1);
  EXPECT_EQ(started(), Calls{"hide"});
  EXPECT_EQ(word(), "");
}

// Auto Space replaces the word through the desktop and posts no key: what
// the user types meanwhile is counted, and starts no work of its own until
// the replacement ends.
TEST_F(TypingTapTest, WhileAFlowOnlyReplacesTheUsersKeysCount) {
  ASSERT_EQ(tap.install(), TypingTap::Install::Installed);
  switches(true, true);
  tap.state().append_typed_chars("ab", false);
  std::optional<FixInProgressGuard> replacing = FixInProgressGuard::try_take(FixInProgressGuard::Keys::None);
  ASSERT_TRUE(replacing);
  const std::uint64_t seq_before = EVENT_SEQ().load();
  // Five keys, five counted. "cd" joins the waiting "ab", the space ends "abcd", and "ef" starts
  // the next word. Just the word count is started; pause_fix, auto_fix and the ghost work are held
  // back.
  t.desktop.type("cd ef");
  EXPECT_EQ(EVENT_SEQ().load(), seq_before + 5);
  EXPECT_EQ(word(), "ef");
  EXPECT_EQ(started(), Calls{"count(abcd)"});
  replacing.reset();

  // The next flow posts keys again: they pass untouched.
  std::optional<FixInProgressGuard> typing = FixInProgressGuard::try_take();
  ASSERT_TRUE(typing);
  t.desktop.type("g");
  EXPECT_EQ(EVENT_SEQ().load(), seq_before + 5);
  EXPECT_EQ(word(), "ef");
}

// Tests of the keys that accept an offer, with the tap installed and both switches on. offer()
// puts up a suggestion, the tap answers a press, and typed() runs the thread that inserts the
// text.
class Acceptance : public TypingTapTest {
 protected:
  Acceptance() {
    EXPECT_EQ(tap.install(), TypingTap::Install::Installed);
    switches(true, true);
  }
  // The default seq is read at each call, so a plain offer(false) belongs to the latest event. The
  // accept keys are set apart from the offer: they decide which keys the desktop holds back from
  // the application.
  void offer(bool is_phrase, std::uint64_t seq = EVENT_SEQ().load()) {
    SuggestionState state{.insert = "ing", .options = {"ing", "ed", "s"}, .seq = seq, .is_phrase = is_phrase};
    if (is_phrase) state.options.clear();
    set_suggestion_state(state);
    set_accept_keys(tap.state(), true);
  }
  // A press of `code` as the desktop shows it to the tap: one it holds from
  // the application (the accept keys while an offer stands), unless not
  // `droppable`.
  static InputEvent press(std::uint16_t code, std::uint64_t flags, bool droppable = true) {
    return InputEvent{
        .type = InputEventType::KeyDown, .key_code = code, .flags = flags, .text = {}, .droppable = droppable};
  }
  // Runs the accept's typing thread.
  std::vector<std::string> typed() {
    // The manual runtime keeps a detached thread until it is taken and run here. threads_run_ is
    // the index of the next one, so one accept must add one thread; when it did not, nothing is
    // taken.
    EXPECT_EQ(t.runtime.detached_threads(), threads_run_ + 1);
    if (t.runtime.detached_threads() == threads_run_ + 1) t.runtime.take_detached_thread(threads_run_++)();
    return work.take();
  }
  std::size_t threads_run_ = 0;
};

// The tap does the bookkeeping during the key itself: it counts the Tab, moves the fix generation
// on by one, takes the flag and adds the completed word, "test" + "ing", to the recent text. The
// typing is left to the thread, and here it is just recorded, so the field stays "test|".
TEST_F(Acceptance, TabTypesTheOfferAndNeverReachesTheField) {
  t.desktop.set_field("test|");
  tap.state().append_typed_chars("test", false);
  offer(false);
  const std::uint64_t seq = EVENT_SEQ().load();
  const std::uint64_t generation = FIX_GENERATION().load();

  t.desktop.press(keys::kTab, 0, u"\t");

  EXPECT_EQ(t.desktop.field(), "test|");
  EXPECT_EQ(EVENT_SEQ().load(), seq + 1);
  EXPECT_EQ(FIX_GENERATION().load(), generation + 1);
  EXPECT_TRUE(FIX_IN_PROGRESS().load());
  EXPECT_EQ(word(), "");
  EXPECT_EQ(recent(), "testing ");
  EXPECT_EQ(typed(), Calls{"insert(ing)"});
}

TEST_F(Acceptance, CommandDigitsPickTheirOption) {
  offer(false);
  EXPECT_EQ(tap.on_event(press(keys::kDigit2, kFlagCommand)), TapAnswer::Drop);
  EXPECT_EQ(typed(), Calls{"insert(ed)"});
}

TEST_F(Acceptance, KeysThatDoNotAccept) {
  struct Case {
    const char* name;
    bool phrase;
    std::int64_t seq_offset;  // of the offer, from EVENT_SEQ now
    InputEvent key;
    bool accepted;
  };
  // An offer is good for the event count it was made at, so one with an earlier count is refused.
  // Tab takes words and phrases, Command+digit words alone. Caps Lock does not spoil an accept,
  // while Shift does.
  const Case cases[] = {
      {"shift+tab", false, 0, press(keys::kTab, kFlagShift), false},
      {"tab after a later key", false, -1, press(keys::kTab, 0), false},
      {"tab on a phrase", true, 0, press(keys::kTab, 0), true},
      {"cmd+1 on a phrase", true, 0, press(keys::kDigit1, kFlagCommand), false},
      {"cmd+shift+1", false, 0, press(keys::kDigit1, kFlagCommand | kFlagShift), false},
      {"cmd+4", false, 0, press(21, kFlagCommand), false},
      {"cmd+1 with caps lock", false, 0, press(keys::kDigit1, kFlagCommand | kFlagCapsLock), true},
      // The offer went (its keys given back) while the desktop showed the
      // key: it reaches the field, so it must not type the offer too.
      {"tab the desktop lets through", false, 0, press(keys::kTab, 0, /*droppable=*/false), false},
      {"cmd+1 the desktop lets through", false, 0, press(keys::kDigit1, kFlagCommand, /*droppable=*/false), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // seq_offset is signed and the count unsigned; the sum wraps, so with a count of 7 an offset
    // of -1 gives 6.
    offer(c.phrase, EVENT_SEQ().load() + c.seq_offset);
    SUGGESTION_VISIBLE().store(true);
    tap.state().append_typed_chars("ab", false);
    const std::uint64_t seq = EVENT_SEQ().load();
    EXPECT_EQ(tap.on_event(c.key), c.accepted ? TapAnswer::Drop : TapAnswer::Pass);
    EXPECT_EQ(EVENT_SEQ().load(), seq + 1);
    if (c.accepted) {
      EXPECT_EQ(typed(), Calls{"insert(ing)"});
      // Cleared by hand, as the next case's key would otherwise pass as a flow's own, uncounted.
      FIX_IN_PROGRESS().store(false);
    } else {
      // Handled as any other key: the word ends and the pill hides.
      EXPECT_EQ(started(), Calls{"hide"});
      EXPECT_EQ(word(), "");
    }
  }
}

// The first Tab passes under the flag and is not counted, so the offer still matches the count at
// the second one; there the switch alone refuses it.
TEST_F(Acceptance, NoAcceptWhileAFixRunsOrWithWordPredictionOff) {
  offer(false);
  FIX_IN_PROGRESS().store(true);
  EXPECT_EQ(tap.on_event(press(keys::kTab, 0)),
            TapAnswer::Pass);
  FIX_IN_PROGRESS().store(false);
  switches(true, false);
  EXPECT_EQ(tap.on_event(press(keys::kTab, 0)),
            TapAnswer::Pass);
  EXPECT_EQ(t.runtime.detached_threads(), 0u);
}

// The answer is still Drop, but the flag must come free: left set, it would make later keys pass
// uncounted.
TEST_F(Acceptance, AnAcceptWhoseThreadCannotStartReleasesTheFlag) {
  // The manual runtime always starts threads; the program's runtime may not.
  class NoThreads final : public Runtime {
   public:
    explicit NoThreads(Runtime& inner) : inner_(inner) {}
    Clock& clock() override { return inner_.clock(); }
    void spawn(Task task) override { inner_.spawn(std::move(task)); }
    void spawn_blocking(Task task) override { inner_.spawn_blocking(std::move(task)); }
    void spawn_after(Duration delay, Task task) override { inner_.spawn_after(delay, std::move(task)); }
    bool shut_down(std::optional<Duration> patience) override { return inner_.shut_down(patience); }
    std::expected<void, std::string> start_detached_thread(Task, std::size_t) override {
      return std::unexpected(std::string("no threads left"));
    }

   private:
    Runtime& inner_;
  } no_threads(t.runtime);
  // A second app on the same services but with the failing runtime. Its tap is not installed:
  // on_event is called directly, and it finds the offer because the suggestion state is
  // process-wide.
  App app(AppServices{t.backend, no_threads, t.typing, t.desktop, t.app.flags()}, LoadedShortcuts{});
  TypingTap other(app, work);
  offer(false);
  EXPECT_EQ(other.on_event(press(keys::kTab, 0)),
            TapAnswer::Drop);
  EXPECT_FALSE(FIX_IN_PROGRESS().load());
}

// The interval runs from the last warm-up, not from the last key: after the one at "b", the key at
// 239 seconds starts none and the key at 239 + 1 = 240 does. A key that may not warm uses nothing
// up: "a" in offline mode does not delay "b", and "e" with a server elsewhere does not delay "f".
TEST_F(TypingTapTest, KeepWarmAtMediumOrHighLevelsAtMostEvery240Seconds) {
  ASSERT_EQ(tap.install(), TypingTap::Install::Installed);
  AppSettings settings;
  settings.ai_mode = AiMode::OfflineOnly;
  t.app.state().set_settings(settings);
  switches(true, false);
  t.desktop.type("a");
  EXPECT_EQ(started(), Calls{});

  settings.ai_mode = AiMode::OllamaFast;
  t.app.state().set_settings(settings);
  t.desktop.type("b");
  EXPECT_EQ(started(), (Calls{"warm_up", "pause_fix"}));
  t.clock.advance(std::chrono::seconds(239));
  t.desktop.type("c");
  EXPECT_EQ(started(), Calls{"pause_fix"});
  t.clock.advance(std::chrono::seconds(1));
  t.desktop.type("d");
  EXPECT_EQ(started(), (Calls{"warm_up", "pause_fix"}));

  // With only word prediction on, only a server on this machine is warmed.
  t.clock.advance(std::chrono::seconds(240));
  switches(false, true);
  settings.ollama_url = "http://models.example:11434";
  t.app.state().set_settings(settings);
  t.desktop.type("e");
  EXPECT_EQ(started(), (Calls{"ghost_job(abcde)", "ghost_text"}));
  settings.ollama_url = "http://127.0.0.1:11434";
  t.app.state().set_settings(settings);
  t.desktop.type("f");
  EXPECT_EQ(started(), (Calls{"warm_up", "ghost_job(abcdef)", "ghost_text"}));
}

TEST(FollowUpTests, NavigationKeysAndLetters) {
  for (std::uint16_t code : {36, 48, 53, 76, 115, 116, 117, 119, 121, 123, 124, 125, 126}) {
    EXPECT_TRUE(is_navigation_key(code)) << code;
  }
  for (std::uint16_t code : {0, 49, 51, 18, 122}) EXPECT_FALSE(is_navigation_key(code)) << code;
  // The last character decides: "a1" ends in a digit, and "฿" is a currency sign although it sits
  // among the Thai letters.
  for (const char* text : {"", "a1", "a.", "a ", "฿"}) EXPECT_FALSE(ends_with_letter(text)) << text;
  // A trailing vowel sign or tone mark counts as a letter here, so Thai words that end in one
  // qualify too.
  for (const char* text : {"a", "é", "ก", "ะ", "ก่", "กิ"}) EXPECT_TRUE(ends_with_letter(text)) << text;
}

// ---- The tap's life

TEST_F(TypingTapTest, WithoutPermissionNoTapIsInstalled) {
  t.desktop.set_accessibility_trusted(false);
  EXPECT_EQ(tap.install(), TypingTap::Install::NoPermission);
  EXPECT_EQ(t.desktop.serving_taps(), 0u);
  t.desktop.set_accessibility_trusted(true);
  EXPECT_EQ(tap.install(), TypingTap::Install::Installed);
  EXPECT_EQ(t.desktop.serving_taps(), 1u);
  EXPECT_EQ(diag.lines(), std::vector<std::string>{kStarted});
}

TEST_F(TypingTapTest, TheThreadWaitsLoggingOnceAndEndsWhenATapGetsNoRunLoop) {
  t.desktop.set_accessibility_trusted(false);
  std::thread thread([this] { tap.run(); });
  while (diag.lines().empty()) std::this_thread::yield();
  // Set before the permission returns. In the other order the thread could install a tap and serve
  // it, and the join would not end.
  t.desktop.fail_run_loop_sources(true);
  t.desktop.set_accessibility_trusted(true);
  thread.join();
  EXPECT_EQ(diag.lines(), std::vector<std::string>{kWaiting});
  EXPECT_EQ(t.desktop.serving_taps(), 0u);
}

// Where the desktop tells of trust changes, the thread asks nothing while it
// waits, but a tap lost to a check that only timed out comes back unasked.
TEST_F(TypingTapTest, ALostTapIsTriedAgainForAWhileThenWaitsForTheDesktopsWord) {
  const auto started_count = [this] {
    const auto lines = diag.lines();
    return std::count(lines.begin(), lines.end(), std::string(kStarted));
  };
  const auto until = [](const auto& done) {
    while (!done()) std::this_thread::yield();
  };
  t.desktop.set_accessibility_trusted(true);
  t.desktop.tell_trust_changes();
  std::thread thread([this] { tap.run(); });
  until([&] { return started_count() == 1; });

  // The refused probe takes the tap down although the permission stands. The tap comes back on a
  // try after the three refused ones, with no trust change told.
  t.desktop.refuse_taps(4);  // the probe and three tries
  tap.check_permission();
  until([&] { return started_count() == 2; });
  EXPECT_EQ(t.desktop.serving_taps(), 1u);

  // Taken away for good: the tries end, then only a change brings it back.
  const TimePoint lost = t.clock.now();
  t.desktop.set_accessibility_trusted(false);
  tap.check_permission();
  const auto retries = kTapRetryInterval * kTapRetriesAfterLoss;
  // The wait ends when the clock has moved by the full retry time, interval times count. The
  // yields that follow give the thread room to try again, and an unmoved clock shows that it did
  // not.
  until([&] { return t.clock.now() - lost == retries; });
  for (int i = 0; i < 1000; ++i) std::this_thread::yield();
  EXPECT_EQ(t.clock.now() - lost, retries);
  EXPECT_EQ(t.desktop.serving_taps(), 0u);
  t.desktop.fail_run_loop_sources(true);  // ends the thread at its next try
  t.desktop.set_accessibility_trusted(true);
  thread.join();
}

TEST_F(TypingTapTest, TheWatchdogTakesTheTapDownOnceWhenThePermissionGoes) {
  switches(true, false);
  ASSERT_EQ(tap.install(), TypingTap::Install::Installed);
  // Other tests type without serve(); it runs here so that the join can show the loop ending with
  // the permission.
  std::thread serving([this] { tap.serve(); });
  t.desktop.type("ab");
  tap.check_permission();  // still granted: nothing happens
  EXPECT_EQ(word(), "ab");

  t.desktop.set_accessibility_trusted(false);
  tap.check_permission();
  serving.join();  // the loop was stopped
  tap.check_permission();
  // Taking the tap down empties the word, so half a word does not carry over to the next tap.
  EXPECT_EQ(word(), "");
  EXPECT_EQ(t.desktop.serving_taps(), 0u);
  EXPECT_EQ(diag.lines(), (std::vector<std::string>{kStarted, kRemoved}));

  // Granted again, a new tap is installed.
  t.desktop.set_accessibility_trusted(true);
  EXPECT_EQ(tap.install(), TypingTap::Install::Installed);
  t.desktop.type("cd");
  EXPECT_EQ(word(), "cd");
}

// What was seen is a mark and not a count: reading it clears it, so two keys give one true.
TEST_F(TypingTapTest, TheWatchdogWaitsForEventsBeforeItChecks) {
  switches(true, false);
  ASSERT_EQ(tap.install(), TypingTap::Install::Installed);
  EXPECT_FALSE(tap.take_events_seen());  // an idle desktop: nothing to check
  t.desktop.type("ab");
  EXPECT_TRUE(tap.take_events_seen());  // two keys, one check
  EXPECT_FALSE(tap.take_events_seen());
  t.desktop.click();
  EXPECT_TRUE(tap.take_events_seen());

  // A watchdog waiting on an idle desktop goes on at the next key.
  std::thread watchdog([this] { tap.wait_for_events(); });
  // The key may come before or after the thread starts to wait; the mark is kept until read, so
  // neither order hangs. The wait uses the mark up, hence the false after the join.
  t.desktop.type("c");
  watchdog.join();
  EXPECT_FALSE(tap.take_events_seen());
}

TEST_F(TypingTapTest, ADisabledTapIsTurnedBackOnWhileThePermissionStays) {
  ASSERT_EQ(tap.install(), TypingTap::Install::Installed);
  t.desktop.disable_taps(InputEventType::TapDisabledByTimeout);
  EXPECT_EQ(t.desktop.serving_taps(), 1u);
  EXPECT_EQ(diag.lines().back(), "[Quillora] Re-enabled Auto Space event tap\n");

  std::thread serving([this] { tap.serve(); });
  t.desktop.set_accessibility_trusted(false);
  t.desktop.disable_taps(InputEventType::TapDisabledByUserInput);
  // Joined before check_permission is called, so it is the disabling event and not the watchdog
  // that stops the loop. The later check must not log the removal again.
  serving.join();
  tap.check_permission();  // the watchdog finds no tap
  EXPECT_EQ(t.desktop.serving_taps(), 0u);
  const auto lines = diag.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(kRemoved)), 1);
}

TEST_F(TypingTapTest, ATapInstalledWhileAnOfferStandsMayDropTheAcceptKeys) {
  switches(true, true);
  t.desktop.set_field("ab|");
  // set_accept_keys is not called here: install() has to find the standing offer and have the
  // accept keys held itself.
  set_suggestion_state(SuggestionState{.insert = "c", .options = {"c"}, .seq = EVENT_SEQ().load(), .is_phrase = false});
  ASSERT_EQ(tap.install(), TypingTap::Install::Installed);
  t.desktop.press(keys::kTab, 0, u"\t");
  EXPECT_EQ(t.desktop.field(), "ab|");

  // Without an offer no key is dropped, whatever the callback answers.
  FIX_IN_PROGRESS().store(false);
  set_accept_keys(tap.state(), false);
  set_suggestion_state(SuggestionState{.insert = "c", .options = {"c"}, .seq = EVENT_SEQ().load(), .is_phrase = false});
  // The offer still stands, with a fresh seq because the first Tab was counted. Just the accept
  // keys are off, and that is enough for the Tab to reach the field.
  t.desktop.press(keys::kTab, 0, u"\t");
  EXPECT_EQ(t.desktop.field(), "ab\t|");
}

}  // namespace
}  // namespace quillora::testing
