/*
 * Checks how command arguments are read and how the dispatcher gives each call its one answer. The
 * reader tests compare values and full error texts. The dispatcher tests put small handlers in
 * place with commands().set and follow a probe: a plain command is answered by the time the call
 * returns, a task command only after the runtime has run its task. Two tests build the App by
 * hand, one to use real worker threads and one to destroy the runtime while a task is still
 * queued.
 */
#include "app/commands.h"

#include <gtest/gtest.h>

#include "app/command_args.h"
#include "support/test_app.h"

namespace quillora::testing {
namespace {

// The result is dereferenced without a check, so the text must be valid JSON.
ParsedJson json(std::string_view text) { return *parse_json(text); }

TEST(CommandArgs, RefuseWhatTheyCannotReadWithTheArgumentErrorText) {
  using Reader = std::function<std::string(const CommandArgs&)>;
  // The readers return different value types, so each is wrapped to give a plain string: the error
  // text, or "(read)" when the read succeeded. An unexpected success then shows up as a mismatch
  // in the table.
  auto error_of = [](auto read) -> Reader {
    return [read](const CommandArgs& args) {
      auto value = read(args);
      return value ? std::string("(read)") : value.error();
    };
  };
  const Reader text = error_of([](const CommandArgs& a) { return a.text("text"); });
  const Reader flag = error_of([](const CommandArgs& a) { return a.flag("instantLayoutOnly"); });
  const Reader seq = error_of([](const CommandArgs& a) { return a.sequence_number("seq"); });
  const Reader width = error_of([](const CommandArgs& a) { return a.number("width"); });
  const Reader opacity = error_of([](const CommandArgs& a) { return a.number_f32("opacity"); });
  const Reader api_key = error_of([](const CommandArgs& a) { return a.optional_text("apiKey"); });

  // Arguments that are not an object, such as [1] or null, are reported as a missing key. A
  // negative integer is an invalid value, but a fraction is an invalid type. 18446744073709551616
  // is 2^64, one more than u64 can hold, so it is read as floating point and the message shows it
  // as 1.8446744073709552e+19.
  const struct {
    const char* command;
    const char* args;
    Reader read;
    const char* error;
  } cases[] = {
      {"keymap_type", "{}", text,
       "invalid args `text` for command `keymap_type`: command keymap_type missing required key text"},
      {"keymap_type", "[1]", text,
       "invalid args `text` for command `keymap_type`: command keymap_type missing required key text"},
      {"keymap_type", R"("text")", text,
       "invalid args `text` for command `keymap_type`: command keymap_type missing required key text"},
      {"keymap_type", "null", text,
       "invalid args `text` for command `keymap_type`: command keymap_type missing required key text"},
      {"keymap_type", R"({"text":5})", text,
       "invalid args `text` for command `keymap_type`: invalid type: integer `5`, expected a string"},
      {"keymap_type", R"({"text":null})", text,
       "invalid args `text` for command `keymap_type`: invalid type: null, expected a string"},
      {"fix_text", R"({"text":"a"})", flag,
       "invalid args `instantLayoutOnly` for command `fix_text`: command fix_text missing required key "
       "instantLayoutOnly"},
      {"fix_text", R"({"instantLayoutOnly":"true"})", flag,
       R"(invalid args `instantLayoutOnly` for command `fix_text`: invalid type: string "true", expected a boolean)"},
      {"suggest_measured", R"({"seq":-1})", seq,
       "invalid args `seq` for command `suggest_measured`: invalid value: integer `-1`, expected u64"},
      {"suggest_measured", R"({"seq":1.5})", seq,
       "invalid args `seq` for command `suggest_measured`: invalid type: floating point `1.5`, expected u64"},
      {"suggest_measured", R"({"seq":18446744073709551616})", seq,
       "invalid args `seq` for command `suggest_measured`: invalid type: floating point `1.8446744073709552e+19`, "
       "expected u64"},
      {"suggest_measured", R"({"seq":"1"})", seq,
       R"(invalid args `seq` for command `suggest_measured`: invalid type: string "1", expected u64)"},
      {"suggest_measured", R"({"width":true})", width,
       "invalid args `width` for command `suggest_measured`: invalid type: boolean `true`, expected f64"},
      {"set_keymap_opacity", "{}", opacity,
       "invalid args `opacity` for command `set_keymap_opacity`: command set_keymap_opacity missing required key "
       "opacity"},
      {"set_keymap_opacity", R"({"opacity":"0.5"})", opacity,
       R"(invalid args `opacity` for command `set_keymap_opacity`: invalid type: string "0.5", expected f32)"},
      {"test_gemini_api", R"({"apiKey":7})", api_key,
       "invalid args `apiKey` for command `test_gemini_api`: invalid type: integer `7`, expected a string"},
  };
  for (const auto& c : cases) {
    const ParsedJson args = json(c.args);
    // The command and its arguments are printed on failure because several rows share the same
    // command and error text.
    EXPECT_EQ(c.read(CommandArgs(c.command, args)), c.error) << c.command << " " << c.args;
  }
}

TEST(CommandArgs, ReadTheValuesTheyAccept) {
  // The seq value is 2^64 - 1, the largest that u64 can hold; one more is refused in the table
  // above.
  const ParsedJson args = json(R"({"seq":18446744073709551615,"zero":0,"width":12.5,"opacity":0.82,"int":5,)"
                         R"("text":"ก","flag":false,"apiKey":null})");
  const CommandArgs a("suggest_measured", args);
  EXPECT_EQ(a.sequence_number("seq"), 18446744073709551615u);
  EXPECT_EQ(a.sequence_number("zero"), 0u);
  EXPECT_EQ(a.number("width"), 12.5);
  // A JSON integer is accepted where a floating point number is asked for.
  EXPECT_EQ(a.number("int"), 5.0);
  // The JSON number 0.82 must be narrowed to float to match, because 0.82 as a double differs from
  // 0.82f.
  EXPECT_EQ(a.number_f32("opacity"), 0.82f);
  EXPECT_EQ(a.text("text"), "ก");
  EXPECT_EQ(a.flag("flag"), false);
  // A null and an absent key are both a successful read of no text. value() takes off the outer
  // result, so the inner optional is what gets compared.
  EXPECT_EQ(a.optional_text("apiKey").value(), std::nullopt);
  EXPECT_EQ(a.optional_text("absent").value(), std::nullopt);
  EXPECT_EQ(a.optional_text("text").value(), "ก");
}

TEST(Dispatcher, NamesMatchWholeAndByteForByte) {
  TestApp t;
  // Differences in case, added spaces, a missing letter and the empty name all fail to match, and
  // the error repeats the name exactly as it was given.
  for (const char* name : {"Get_Settings", "get_settings ", " get_settings", "get_setting", "no_such_command", ""}) {
    EXPECT_EQ(t.call(name).answer(), CommandAnswer::error("Command " + std::string(name) + " not found")) << name;
  }
  // The exact name does answer, so the refusals above come from the spelling and not from a
  // command that is absent.
  EXPECT_EQ(t.call("get_settings").answer()->kind, CommandAnswer::Kind::Value);
}

TEST(Dispatcher, ACommandNotWiredInYetAnswersAsUnknown) {
  TestApp t;
  // The update commands are wired in by the set-up, which a test app skips.
  EXPECT_EQ(t.call("install_update").answer(), CommandAnswer::error("Command install_update not found"));
  // install_update is a task command, yet without a handler it is answered at once and no task is
  // queued.
  EXPECT_EQ(t.runtime.queued(), 0u);
}

TEST(Dispatcher, AnswersAreCompactJson) {
  TestApp t;
  t.app.commands().set("get_keymap_state", [](App&, const CommandArgs&) -> CommandResult {
    // The keys come out in the order written here, not sorted. json_float keeps the short form
    // 0.82; the float widened to a double would be about 0.81999999.
    return Json{{"visible", false}, {"shifted", true}, {"opacity", json_float(0.82f)}};
  });
  EXPECT_EQ(t.call("get_keymap_state").answer(), CommandAnswer::value(R"({"visible":false,"shifted":true,"opacity":0.82})"));
}

TEST(Dispatcher, TheSevenTaskCommandsAnswerOnceWhenTheirTaskEnds) {
  std::vector<std::string> task_names;
  // The names are taken from the command table by mode and compared in table order. Adding,
  // removing or moving a task command there means changing the list below too.
  for (const CommandName& command : kCommandNames) {
    if (command.mode == CommandMode::Task) task_names.emplace_back(command.name);
  }
  EXPECT_EQ(task_names, (std::vector<std::string>{"fix_text", "install_update", "check_for_update", "test_gemini_api",
                                                  "check_ollama_status", "pull_ollama_model", "delete_ollama_model"}));

  // The same checks run for success and for failure, each time with a new app.
  for (bool fails : {false, true}) {
    TestApp t;
    for (const std::string& name : task_names) {
      t.app.commands().set(name, [fails](App&, const CommandArgs& args) -> CommandResult {
        auto model = args.text("model");
        if (!model) return std::unexpected(model.error());
        if (fails) return std::unexpected("ไม่สำเร็จ: " + *model);
        return Json{{"model", *model}};
      });
    }
    for (const std::string& name : task_names) {
      CommandProbe probe = t.call(name, {{"model", "m"}});
      // Nothing may be answered before the runtime runs. The count of 1 on the next line shows
      // that the call queued a single task.
      EXPECT_FALSE(probe.answered()) << name;
      EXPECT_EQ(t.runtime.run_until_idle(), 1u) << name;
      EXPECT_EQ(probe.answer_count(), 1u) << name;
      EXPECT_EQ(probe.answer(), fails ? CommandAnswer::error("ไม่สำเร็จ: m") : CommandAnswer::value(R"({"model":"m"})"))
          << name;
    }
    // An argument error is answered from the task as well.
    CommandProbe probe = t.call("pull_ollama_model", Json::object());
    t.runtime.run_until_idle();
    EXPECT_EQ(probe.answer_count(), 1u);
    EXPECT_EQ(probe.answer(),
              CommandAnswer::error("invalid args `model` for command `pull_ollama_model`: command pull_ollama_model "
                                   "missing required key model"));
  }
}

TEST(Dispatcher, CallsOfOneTaskCommandRunSideBySide) {
  TestApp t;
  // The handlers change this counter by reference when the tasks run, so the answers show the
  // order: the first call gets 1 and the second gets 2.
  int runs = 0;
  t.app.commands().set("check_ollama_status", [&runs](App&, const CommandArgs&) -> CommandResult { return ++runs; });
  CommandProbe first = t.call("check_ollama_status");
  CommandProbe second = t.call("check_ollama_status");
  // The second call is neither refused nor merged with the first while that one waits.
  EXPECT_EQ(t.runtime.queued(), 2u);
  t.runtime.run_until_idle();
  EXPECT_EQ(first.answer(), CommandAnswer::value("1"));
  EXPECT_EQ(second.answer(), CommandAnswer::value("2"));
}

TEST(Dispatcher, ATaskAnswersFromAWorkerThread) {
  FakeBackend backend;
  FakeTypingIntegration typing;
  SimDesktop desktop{real_clock()};
  // These flags and the services are declared before the app that refers to them, so they are
  // destroyed after it.
  std::atomic<bool> a{false}, b{false}, c{false};
  ThreadRuntime runtime;
  App app(AppServices{backend, runtime, typing, desktop, SettingsFlags{a, b, c}}, LoadedShortcuts{});
  const auto caller = std::this_thread::get_id();
  // The handler answers whether it runs on another thread than the test, so "true" is the proof
  // looked for.
  app.commands().set("delete_ollama_model", [caller](App&, const CommandArgs&) -> CommandResult {
    return std::this_thread::get_id() != caller;
  });
  backend.set_command_handler([&app](CommandCall& call) { return dispatch_command(app, call); });
  CommandProbe probe = backend.call_command("delete_ollama_model");
  // The answer comes from another thread, so the test has to wait for it before reading the probe.
  ASSERT_TRUE(probe.wait_for_answer());
  EXPECT_EQ(probe.answer(), CommandAnswer::value("true"));
  EXPECT_EQ(probe.answer_count(), 1u);
  // The handler refers to app, which is destroyed before backend, so it is removed while app still
  // exists.
  backend.set_command_handler(nullptr);
}

// The test never runs the queue. Leaving the inner block destroys the runtime along with the
// waiting task, and that alone must produce the answer.
TEST(Dispatcher, ATaskDroppedBeforeItRanStillAnswersOnce) {
  ManualClock clock;
  FakeBackend backend;
  FakeTypingIntegration typing;
  SimDesktop desktop{clock};
  std::atomic<bool> a{false}, b{false}, c{false};
  // The probe is declared outside the block because it is read after the app and the runtime are
  // gone.
  std::optional<CommandProbe> probe;
  {
    ManualRuntime runtime(clock);
    App app(AppServices{backend, runtime, typing, desktop, SettingsFlags{a, b, c}}, LoadedShortcuts{});
    // Had this handler run, the answer would be the value null and not the error text checked at
    // the end.
    app.commands().set("check_for_update", [](App&, const CommandArgs&) -> CommandResult { return nullptr; });
    backend.set_command_handler([&app](CommandCall& call) { return dispatch_command(app, call); });
    probe = backend.call_command("check_for_update");
    EXPECT_FALSE(probe->answered());
    // The backend outlives the app here, so the handler that refers to the app is removed before
    // the block ends.
    backend.set_command_handler(nullptr);
  }  // the runtime goes with its queued task, as at exit
  EXPECT_EQ(probe->answer_count(), 1u);
  EXPECT_EQ(probe->answer(), CommandAnswer::error(kDroppedCommandText));
}

}  // namespace
}  // namespace quillora::testing
