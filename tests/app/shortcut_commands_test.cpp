/*
 * Drives the shortcut commands and the start-up path against a fake backend and a temporary home
 * folder. A valid change passes through validation, re-registration with the desktop, the app
 * state, the saved file and finally the shortcuts-updated event, and the tests stop it at
 * different points to see what has already taken effect. The first fixture calls commands on a
 * ready TestApp. The second runs the whole program loop, with loading before set-up and applying
 * inside it.
 */
#include "app/shortcut_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/run.h"
#include "app/shortcut_handler.h"
#include "app/shortcuts.h"
#include "desktop/sim/sim_desktop.h"
#include "base/files.h"
#include "support/diag_capture.h"
#include "support/temp_home.h"
#include "support/test_app.h"

namespace quillora::testing {
namespace {

// Compared as text with command answers and event payloads, so the key order and the lack of
// spaces matter.
constexpr const char* kDefaultsJson =
    R"({"fix":"Cmd+Shift+F","fix_max":"Cmd+Shift+M","layout":"Cmd+Shift+L",)"
    R"("highlight_prev":"Cmd+Shift+[","undo":"Cmd+Shift+U","keymap":"Cmd+Shift+K"})";

// Not in the order std::sort gives: '[' comes after the capital letters in ASCII, so comparisons
// sort this list as well. Index 1 is the entry for fix, which a test replaces by position.
const std::vector<std::string> kDefaultRegistrations = {
    "register_shortcut Super+Shift+[", "register_shortcut Super+Shift+F", "register_shortcut Super+Shift+K",
    "register_shortcut Super+Shift+L", "register_shortcut Super+Shift+M", "register_shortcut Super+Shift+U",
};

std::vector<std::string> sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Reads the registrations in force now, not the log of calls. The texts use the desktop's names,
// so a configured "Cmd+Shift+F" appears as "Super+Shift+F".
std::vector<std::string> registered(const FakeBackend& backend) {
  std::vector<std::string> texts;
  for (const Shortcut& shortcut : backend.registered_shortcuts()) texts.push_back(shortcut_text(shortcut));
  return sorted(texts);
}

// The text is stored as given and not validated, which lets the result be compared with what a
// command stored.
ShortcutConfig with_fix(std::string accelerator) {
  ShortcutConfig config = default_shortcuts();
  config.fix = std::move(accelerator);
  return config;
}

class ShortcutCommands : public ::testing::Test {
 protected:
  // Dereferences the answer at once, so it needs a command that has answered by the time call()
  // returns. A braced list of pairs sends the object form, a list of plain strings the array form.
  CommandAnswer update(Json config) { return *t.call("update_shortcuts", Json{{"config", std::move(config)}}).answer(); }
  std::optional<std::string> saved_file() { return read_file(home.data_folder() / "shortcuts.json"); }
  // Payloads in the order they were sent, so back() is what the page was told last.
  std::vector<std::string> failures_sent() {
    std::vector<std::string> payloads;
    for (const auto& event : t.backend.events_named("shortcut-failures")) payloads.push_back(event.payload_json());
    return payloads;
  }

  // Declared before the app so that the temporary home exists when the app is built and outlives
  // it on destruction.
  TempHome home;
  TestApp t;
};

TEST_F(ShortcutCommands, ApplyReRegistersStoresSavesThenEmits) {
  // What the emit sees shows that everything before it has happened.
  std::optional<std::string> file_at_emit;
  std::optional<ShortcutConfig> stored_at_emit;
  t.backend.on_emit([&](const EmittedEvent& event) {
    // Other events are left out, because a line for them would upset the count and the position
    // checks on the log below.
    if (event.name != "shortcuts-updated") return;
    // Writing into the backend's own log places the emit among the registration calls, which shows
    // their relative order.
    t.backend.note("emit " + event.payload_json());
    file_at_emit = saved_file();
    stored_at_emit = t.app.state().shortcuts();
  });

  const std::string g_json = R"({"fix":"Cmd+Shift+G","fix_max":"Cmd+Shift+M","layout":"Cmd+Shift+L",)"
                             R"("highlight_prev":"Cmd+Shift+[","undo":"Cmd+Shift+U","keymap":"Cmd+Shift+K"})";
  EXPECT_EQ(update(Json{{"fix", "Cmd+Shift+G"}}), CommandAnswer::value(g_json));

  const auto log = t.backend.log();
  // One call to unregister everything, six registrations and the noted emit make 8.
  ASSERT_EQ(log.size(), 8u);
  EXPECT_EQ(log.front(), "unregister_all_shortcuts");
  std::vector<std::string> expected_registrations = kDefaultRegistrations;
  expected_registrations[1] = "register_shortcut Super+Shift+G";
  // The slice drops the first and last lines, leaving the six registrations. Both sides are sorted
  // because their order among themselves is not fixed here.
  EXPECT_EQ(sorted({log.begin() + 1, log.end() - 1}), sorted(expected_registrations));
  EXPECT_EQ(log.back(), "emit " + g_json);
  EXPECT_EQ(file_at_emit, shortcut_file_text(with_fix("Cmd+Shift+G")));
  EXPECT_EQ(stored_at_emit, with_fix("Cmd+Shift+G"));
  EXPECT_EQ(t.app.state().shortcut_action({{.command = true, .shift = true}, "KeyG"}), ShortcutAction::Fix);
  // The old combination must be gone from the map, or Cmd+Shift+F would still start a fix beside
  // the new Cmd+Shift+G.
  EXPECT_EQ(t.app.state().shortcut_action({{.command = true, .shift = true}, "KeyF"}), std::nullopt);
  EXPECT_EQ(t.call("get_shortcuts").answer(), CommandAnswer::value(g_json));
  EXPECT_TRUE(t.backend.off_main_thread_calls().empty());
}

TEST_F(ShortcutCommands, OneKeyResetsTheOthersToTheirDefaults) {
  ShortcutConfig changed = default_shortcuts();
  changed.undo = "Ctrl+Z";
  changed.keymap = "Alt+K";
  update(shortcut_config_to_json(changed));
  EXPECT_EQ(t.app.state().shortcuts(), changed);

  // A partial update starts from the defaults, not from the shortcuts in force. Undo was "Ctrl+Z"
  // and keymap "Alt+K", and sending fix alone puts them back to "Cmd+Shift+U" and "Cmd+Shift+K".
  update(Json{{"fix", "Cmd+Shift+G"}});
  EXPECT_EQ(t.app.state().shortcuts(), with_fix("Cmd+Shift+G"));
  EXPECT_EQ(saved_file(), shortcut_file_text(with_fix("Cmd+Shift+G")));

  // The array form fills keys in order, the rest take their defaults.
  ShortcutConfig three = default_shortcuts();
  three.fix = "Ctrl+1";
  three.fix_max = "Ctrl+2";
  three.layout = "Ctrl+3";
  update(Json{"Ctrl+1", "Ctrl+2", "Ctrl+3"});
  EXPECT_EQ(t.app.state().shortcuts(), three);

  EXPECT_EQ(t.call("reset_shortcuts").answer(), CommandAnswer::value(kDefaultsJson));
  EXPECT_EQ(t.app.state().shortcuts(), default_shortcuts());
  EXPECT_EQ(saved_file(), shortcut_file_text(default_shortcuts()));
  EXPECT_EQ(registered(t.backend), sorted({"Super+Shift+[", "Super+Shift+F", "Super+Shift+K",
                                           "Super+Shift+L", "Super+Shift+M", "Super+Shift+U"}));
}

TEST_F(ShortcutCommands, AnInvalidConfigurationChangesNothing) {
  // Gives the file and the state a known content to compare with later. The log is cleared
  // afterwards because this reset registers shortcuts itself.
  ASSERT_EQ(t.call("reset_shortcuts").answer(), CommandAnswer::value(kDefaultsJson));
  t.backend.clear_log();
  const auto events_before = t.backend.events().size();

  // Both values are bad, but only the first in key order is reported, so the layout value "F" goes
  // unmentioned.
  EXPECT_EQ(update(Json{{"fix", "Cmd+Tab"}, {"layout", "F"}}), CommandAnswer::error("แก้คำ: ไม่รองรับปุ่ม \"Tab\""));
  // Spelling does not hide a duplicate: "shift+cmd+f" reads as the combination fix already has,
  // and the message shows it in its normal form.
  EXPECT_EQ(update(Json{{"undo", "shift+cmd+f"}}), CommandAnswer::error("คีย์ลัด \"Super+Shift+F\" ซ้ำกับคำสั่งอื่น"));
  EXPECT_EQ(update(Json{{"undo", "Cmd+Shift+Left"}}),
            CommandAnswer::error("ย้อนกลับ: คีย์ลัด Super+Shift+← สงวนไว้สำหรับระบบอ่านข้อความ"));
  // Wrong shapes fail while the argument is being read, so the message names the argument and the
  // command before the reason.
  EXPECT_EQ(update(Json(5)),
            CommandAnswer::error("invalid args `config` for command `update_shortcuts`: "
                                 "invalid type: integer `5`, expected struct ShortcutConfig"));
  EXPECT_EQ(update(Json{"1", "2", "3", "4", "5", "6", "7"}),
            CommandAnswer::error("invalid args `config` for command `update_shortcuts`: "
                                 "invalid length 7, expected struct ShortcutConfig with 6 elements"));
  EXPECT_EQ(t.call("update_shortcuts", Json::object()).answer(),
            CommandAnswer::error("invalid args `config` for command `update_shortcuts`: "
                                 "command update_shortcuts missing required key config"));

  // An empty log shows that validation ends before the old shortcuts are unregistered. Otherwise a
  // refused change would leave the user with no working shortcuts.
  EXPECT_TRUE(t.backend.log().empty());
  EXPECT_EQ(t.backend.events().size(), events_before);
  EXPECT_EQ(t.app.state().shortcuts(), default_shortcuts());
  EXPECT_EQ(saved_file(), shortcut_file_text(default_shortcuts()));
}

TEST_F(ShortcutCommands, ARefusedRegistrationIsLoggedAndToldToThePage) {
  t.backend.refuse_shortcut({{.command = true, .shift = true}, "KeyG"}, "Super+Shift+G is taken by another program");
  DiagCapture diag;
  // A refusal by the desktop is not an error of the command: the choice is valid, so it is stored,
  // saved and announced, and the failure travels separately.
  EXPECT_EQ(update(Json{{"fix", "Cmd+Shift+G"}}).kind, CommandAnswer::Kind::Value);
  EXPECT_EQ(diag.lines(), std::vector<std::string>{
                              "[Quillora] Failed to register Fix: Super+Shift+G is taken by another program\n"});
  // The other five are registered in spite of the refusal, so one taken combination does not cost
  // the rest.
  EXPECT_EQ(registered(t.backend).size(), 5u);
  EXPECT_EQ(saved_file(), shortcut_file_text(with_fix("Cmd+Shift+G")));
  EXPECT_EQ(t.backend.events_named("shortcuts-updated").size(), 1u);
  EXPECT_EQ(failures_sent(), std::vector<std::string>{R"(["fix"])"});
  EXPECT_EQ(t.call("get_shortcut_failures").answer(), CommandAnswer::value(R"(["fix"])"));

  // Moved to a free combination, it works, and the page learns that too.
  EXPECT_EQ(update(Json{{"fix", "Cmd+Shift+J"}}).kind, CommandAnswer::Kind::Value);
  EXPECT_EQ(registered(t.backend).size(), 6u);
  EXPECT_EQ(failures_sent().back(), "[]");
  EXPECT_EQ(t.call("get_shortcut_failures").answer(), CommandAnswer::value("[]"));
}

TEST_F(ShortcutCommands, WhileTheEditorRecordsNoGlobalShortcutFiresOrIsHeld) {
  // Connects the fake desktop's presses to the app. Without it press_shortcut could not show
  // whether an action starts.
  t.backend.set_shortcut_handler([this](const Shortcut& s, ShortcutState state) { shortcut_handler(t.app, s, state); });
  ASSERT_EQ(t.call("reset_shortcuts").answer(), CommandAnswer::value(kDefaultsJson));
  const auto capture = [this](bool capturing) {
    return t.call("set_shortcut_capture", Json{{"capturing", capturing}}).answer();
  };
  const Shortcut fix{{.command = true, .shift = true}, "KeyF"};
  const Shortcut ctrl_alt_j{{.control = true, .option = true}, "KeyJ"};

  ASSERT_EQ(capture(true), CommandAnswer::value("null"));
  EXPECT_TRUE(registered(t.backend).empty()) << "a held shortcut keeps its keys from the editor";
  // A press the desktop had already sent on its way does nothing either.
  t.backend.press_shortcut(fix, ShortcutState::Pressed);
  EXPECT_EQ(t.runtime.run_until_idle(), 0u);

  // What the editor records is validated and stored, and held off until it ends.
  EXPECT_EQ(update(Json{{"fix_max", "Cmd+Shift+F"}}), CommandAnswer::error("คีย์ลัด \"Super+Shift+F\" ซ้ำกับคำสั่งอื่น"));
  // The new value is accepted and stored during recording, yet nothing is registered until
  // capturing ends.
  EXPECT_EQ(update(Json{{"fix_max", "Ctrl+Alt+J"}}).kind, CommandAnswer::Kind::Value);
  EXPECT_TRUE(registered(t.backend).empty());
  t.backend.press_shortcut(ctrl_alt_j, ShortcutState::Pressed);
  EXPECT_EQ(t.runtime.run_until_idle(), 0u);
  // Starting twice needs no second stop: the single capture(false) below brings the shortcuts
  // back.
  ASSERT_EQ(capture(true), CommandAnswer::value("null")) << "a second start changes nothing";
  EXPECT_TRUE(registered(t.backend).empty());

  ASSERT_EQ(capture(false), CommandAnswer::value("null"));
  // The set reflects the change made while recording: Ctrl+Alt+J stands where Super+Shift+M was.
  EXPECT_EQ(registered(t.backend), sorted({"Super+Shift+[", "Super+Shift+F", "Super+Shift+K", "Super+Shift+L",
                                           "Super+Shift+U", "Ctrl+Alt+J"}));
  t.backend.press_shortcut(fix, ShortcutState::Pressed);
  t.backend.press_shortcut(ctrl_alt_j, ShortcutState::Pressed);
  t.runtime.run_until_idle();
  // Two presses after recording give exactly two calls, so the presses made while recording were
  // dropped and not kept for later.
  EXPECT_EQ(t.typing.calls(), (std::vector<std::string>{"shortcut_fix_flow(layout_only=false, mode=none)",
                                                         "shortcut_fix_flow(layout_only=false, mode=gemini_api)"}));
  EXPECT_EQ(t.call("set_shortcut_capture", Json::object()).answer()->kind, CommandAnswer::Kind::Error);
}

TEST_F(ShortcutCommands, ASaveFailureIsAnsweredAfterTheNewShortcutsAreLive) {
  t.backend.set_shortcut_handler([this](const Shortcut& s, ShortcutState state) { shortcut_handler(t.app, s, state); });
  // From here to the end of the test no home folder can be found, although the fixture made one.
  NoHome no_home;
  EXPECT_EQ(update(Json{{"fix", "Ctrl+Alt+F"}}), CommandAnswer::error("หาโฟลเดอร์ HOME ไม่เจอ"));
  // Storing and registering come before saving, so the new shortcut works for this session even
  // though the command answers an error. The event follows the save and is therefore not sent.
  EXPECT_EQ(t.app.state().shortcuts(), with_fix("Ctrl+Alt+F"));
  EXPECT_TRUE(t.backend.events_named("shortcuts-updated").empty());

  const Shortcut new_fix{{.control = true, .option = true}, "KeyF"};
  EXPECT_EQ(registered(t.backend), sorted({"Super+Shift+[", "Super+Shift+K", "Super+Shift+L",
                                           "Super+Shift+M", "Super+Shift+U", "Ctrl+Alt+F"}));
  t.backend.press_shortcut(new_fix, ShortcutState::Pressed);
  t.runtime.run_until_idle();
  EXPECT_EQ(t.typing.calls(), std::vector<std::string>{"shortcut_fix_flow(layout_only=false, mode=none)"});
}

TEST_F(ShortcutCommands, AFileWriteFailureNamesTheSystemError) {
  // A directory that is not empty stands under the file's name, so the file cannot be put in its
  // place.
  std::filesystem::create_directories(home.data_folder() / "shortcuts.json" / "in-the-way");
  const auto answer = update(Json::object());
  ASSERT_EQ(answer.kind, CommandAnswer::Kind::Error);
  // Only the start is compared, since the rest is the text of the system error.
  EXPECT_TRUE(answer.text.starts_with("บันทึกคีย์ลัดไม่สำเร็จ: ")) << answer.text;
  EXPECT_EQ(t.app.state().shortcuts(), default_shortcuts());
  EXPECT_EQ(registered(t.backend).size(), 6u);
  EXPECT_TRUE(t.backend.events_named("shortcuts-updated").empty());
}

// Start-up as the program does it: load in run, apply first thing in set-up.
class ShortcutStartup : public ::testing::Test {
 protected:
  // Runs the program from loading to exit. An ASSERT in a helper returns from the helper alone, so
  // a failed run does not by itself stop the calling test.
  void start() {
    // Asks for the end from inside the loop, since run() returns only when the loop does. The
    // status it returns is the 0 of quit_app.
    backend.while_running([this] { backend.call_command("quit_app"); });
    // Set-up ignores the result of applying, so a failed save does not stop the start. The
    // configuration is copied there because the app is reachable only inside the callback.
    const int code =
        run(backend, runtime,
            StartupParts{.typing = typing,
                         .desktop = desktop,
                         .flags = {auto_fix_on_space, ghost_text_enabled, preserve_chat_slang},
                         .load_shortcuts = load_startup_shortcuts,
                         .setup = [this](App& app, const ShortcutConfig& loaded) -> ShellResult {
                           (void)apply_shortcuts(app, loaded);
                           stored = app.state().shortcuts();
                           return {};
                         }});
    ASSERT_EQ(code, 0);
  }
  // Must be called before start(), which reads the file. The folder is created first, and the
  // temporary stream closes at the end of its statement, so the text is on disk when this returns.
  void save(std::string_view text) {
    std::filesystem::create_directories(home.data_folder());
    std::ofstream(home.data_folder() / "shortcuts.json") << text;
  }
  std::vector<std::string> shortcut_events() {
    std::vector<std::string> payloads;
    for (const auto& event : backend.events_named("shortcuts-updated")) payloads.push_back(event.payload_json());
    return payloads;
  }

  TempHome home;
  // The clock comes before the runtime and the desktop because both are built from it.
  ManualClock clock;
  ManualRuntime runtime{clock};
  FakeBackend backend;
  FakeTypingIntegration typing;
  SimDesktop desktop{clock};
  std::atomic<bool> auto_fix_on_space{false}, ghost_text_enabled{false}, preserve_chat_slang{false};
  // Filled during set-up, so it stays empty if set-up was never reached.
  std::optional<ShortcutConfig> stored;
};

// With no file saved, applying the defaults takes the same path as a change: registering, writing
// the file, then sending the event.
TEST_F(ShortcutStartup, TheFirstStartWritesAndAnnouncesTheDefaults) {
  start();
  EXPECT_EQ(registered(backend), sorted({"Super+Shift+[", "Super+Shift+F", "Super+Shift+K",
                                         "Super+Shift+L", "Super+Shift+M", "Super+Shift+U"}));
  EXPECT_EQ(read_file(home.data_folder() / "shortcuts.json"), shortcut_file_text(default_shortcuts()));
  EXPECT_EQ(shortcut_events(), std::vector<std::string>{kDefaultsJson});
}

TEST_F(ShortcutStartup, ASavedFileIsRewrittenWithExactlyTheSixKeys) {
  // The file names one known key and one unknown. Applying writes the whole configuration, so the
  // missing five appear with their defaults and "theme" is dropped.
  save(R"({"undo": "Ctrl+Z", "theme": "dark"})");
  start();
  ShortcutConfig expected = default_shortcuts();
  expected.undo = "Ctrl+Z";
  EXPECT_EQ(stored, expected);
  EXPECT_EQ(read_file(home.data_folder() / "shortcuts.json"), shortcut_file_text(expected));
  EXPECT_EQ(shortcut_events().size(), 1u);
}

TEST_F(ShortcutStartup, AnInvalidSavedAcceleratorPutsTheDefaultsInForce) {
  // This is well-formed JSON whose only fault is the key Tab, so the rejection comes from parsing
  // the accelerator. One bad value puts all six shortcuts back to their defaults.
  save(R"({"undo": "Cmd+Tab"})");
  DiagCapture diag;
  start();
  const auto kept = home.data_folder() / "shortcuts.json.invalid";
  EXPECT_EQ(diag.lines(), std::vector<std::string>{"[Quillora] Saved shortcut \"Cmd+Tab\" for Undo is invalid "
                                                   "(ย้อนกลับ: ไม่รองรับปุ่ม \"Tab\"); using the default shortcuts; "
                                                   "the file is kept as " + kept.string() + "\n"});
  // The user's choices survive the defaults that replace the file.
  EXPECT_EQ(read_file(kept), R"({"undo": "Cmd+Tab"})");
  EXPECT_EQ(stored, default_shortcuts());
  EXPECT_EQ(registered(backend).size(), 6u);
  EXPECT_EQ(read_file(home.data_folder() / "shortcuts.json"), shortcut_file_text(default_shortcuts()));
  EXPECT_EQ(shortcut_events(), std::vector<std::string>{kDefaultsJson});
}

TEST_F(ShortcutStartup, WithoutHomeTheDefaultsWorkButNothingIsAnnounced) {
  // Loading falls back to the defaults and registration works, but saving fails, and without a
  // save there is no event.
  NoHome no_home;
  start();
  EXPECT_EQ(registered(backend).size(), 6u);
  EXPECT_EQ(stored, default_shortcuts());
  EXPECT_TRUE(shortcut_events().empty());
}

}  // namespace
}  // namespace quillora::testing
