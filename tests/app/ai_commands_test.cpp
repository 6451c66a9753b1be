/*
 * Runs the AI commands through a test app, with real key and typo stores in a temporary home and a
 * fake HTTP server in place of the Gemini service. Key status, save and clear answer during the
 * call, whereas test_gemini_api and fix_text queue a task that answers once the manual runtime is
 * run. The tests then compare the JSON or error text and look at what the call left behind in the
 * stores, the history, the events and the requests received.
 */
#include "app/ai_commands.h"

#include <gtest/gtest.h>

#include "app/personal_typo_commands.h"
#include "base/files.h"
#include "support/fake_http_server.h"
#include "support/temp_home.h"
#include "support/test_app.h"

namespace quillora::testing {
namespace {

CommandAnswer value(std::string json) { return CommandAnswer::value(std::move(json)); }
CommandAnswer error(std::string text) { return CommandAnswer::error(std::move(text)); }

// The Connection header tells the client not to reuse the connection for a later request.
FakeReply closing(int status, std::string body) {
  return {.status = status, .headers = {{"Connection", "close"}}, .body = std::move(body)};
}

class AiCommandsTest : public ::testing::Test {
 protected:
  // The commands get pointers to the fixture's own stores, so a test can read or change a store
  // directly and the commands see it. The base URL sends Gemini requests to the fake server.
  AiCommandsTest() {
    register_ai_commands(test.app.commands(),
                         {.keys = &keys, .memory = &memory, .fix = {.gemini = {.base_url = fake.url()}}});
  }

  // Runs the queued tasks to the end before reading the answer. It also serves calls whose
  // arguments are refused.
  std::optional<CommandAnswer> run(const CommandProbe& probe) {
    test.runtime.run_until_idle();
    return probe.answer();
  }

  // The order of these members matters: both stores are built from the folder of home, and test
  // comes last so that the app holding pointers to them is destroyed first.
  TempHome home;
  FakeHttpServer fake;
  GeminiKeyStore keys{home.data_folder()};
  TypoMemory memory{home.data_folder()};
  TestApp test;
};

TEST_F(AiCommandsTest, StatusSaveAndClearAnswerAtOnce) {
  EXPECT_EQ(test.call("get_gemini_key_status").answer(), value(R"({"configured":false,"hint":null})"));
  // The spaces around the key are cut before it is stored, and the hint is its last four
  // characters, here 9876.
  EXPECT_EQ(test.call("save_gemini_api_key", {{"apiKey", " abc-secret-9876 "}}).answer(),
            value(R"({"configured":true,"hint":"9876"})"));
  EXPECT_EQ(test.call("get_gemini_key_status").answer(), value(R"({"configured":true,"hint":"9876"})"));
  EXPECT_EQ(keys.cached(), "abc-secret-9876");
  EXPECT_EQ(test.call("clear_gemini_api_key").answer(), value(R"({"configured":false,"hint":null})"));
  EXPECT_EQ(keys.cached(), std::nullopt);
}

TEST_F(AiCommandsTest, SaveNeedsItsKeyAndAHome) {
  EXPECT_EQ(test.call("save_gemini_api_key").answer(),
            error("invalid args `apiKey` for command `save_gemini_api_key`: "
                  "command save_gemini_api_key missing required key apiKey"));
  // NoHome must exist before data_folder() is called on the next line, so that the store is built
  // without a folder.
  NoHome no_home;
  GeminiKeyStore homeless{data_folder()};
  // Registering again replaces the fixture's handler, so the next call reaches the store that has
  // no folder.
  register_ai_commands(test.app.commands(), {.keys = &homeless});
  EXPECT_EQ(test.call("save_gemini_api_key", {{"apiKey", "k"}}).answer(), error("หาโฟลเดอร์ HOME ไม่เจอ"));
}

// Both stores first hold valid content, then each gets a write over its size limit. The refusal
// must leave the content in memory and on disk as it was.
TEST_F(AiCommandsTest, AWriteTheNextStartWouldRefuseIsRefusedNamingTheLimitAndChangesNothing) {
  register_personal_typo_commands(test.app.commands(), [this]() -> TypoMemory& { return memory; });
  for (const char* typed : {"teh", "adn", "hte", "taht"}) {
    ASSERT_EQ(test.call("add_personal_typo", {{"wrong", typed}, {"fixed", "x"}}).answer()->kind,
              CommandAnswer::Kind::Value);
  }
  ASSERT_EQ(test.call("save_gemini_api_key", {{"apiKey", "old-key-1234"}}).answer()->kind, CommandAnswer::Kind::Value);
  struct Case {
    const char* command;
    Json args;
    const char* error;
  };
  // The first value is 17 MiB against a limit of 16 MiB for the whole file. The second is
  // 10,000,000 bytes against 64 KiB, which is 65,536.
  const Case cases[] = {
      {"add_personal_typo",
       {{"wrong", "big"}, {"fixed", std::string(17 * 1024 * 1024, 'x')}},
       "คำที่จำไว้ทั้งหมดจะเกินขนาดไฟล์สูงสุด 16 MiB ที่โปรแกรมอ่านได้ กรุณาใช้คำที่สั้นลงหรือลบคำที่ไม่ใช้แล้ว"},
      {"save_gemini_api_key",
       {{"apiKey", std::string(10 * 1000 * 1000, 'k')}},
       "API Key ยาวเกิน 64 KiB ซึ่งเป็นขนาดสูงสุดที่โปรแกรมอ่านได้ กรุณาคัดลอก Key ใหม่"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(test.call(c.command, c.args).answer(), error(c.error));
  }
  // What the next start reads.
  TypoMemory next_memory{home.data_folder()};
  // The fresh stores show what is on disk, and the fixture's stores show what is in memory. Both
  // must still have the four words and the old key.
  EXPECT_EQ(next_memory.lock().typos().size(), 4u);
  EXPECT_EQ(memory.lock().typos().size(), 4u);
  EXPECT_EQ(GeminiKeyStore{home.data_folder()}.cached(), "old-key-1234");
  EXPECT_EQ(keys.cached(), "old-key-1234");
}

TEST_F(AiCommandsTest, TestRunsAsATaskAndStoresAGivenKeyThatWorked) {
  // The reply is set for gemini-3.6-flash while the call names gemini-2.5-flash, so the call
  // succeeds only if the model name is replaced before the URL is built.
  fake.reply("POST", "/v1beta/models/gemini-3.6-flash:generateContent",
             closing(200, R"({"candidates":[{"content":{"parts":[{"text":"สวัสดีครับ"}]}}]})"));
  const auto probe = test.call("test_gemini_api", {{"apiKey", "new-key"}, {"model", "gemini-2.5-flash"}});
  EXPECT_FALSE(probe.answered());
  EXPECT_EQ(run(probe), value(R"("สวัสดีครับ")"));
  // Nothing saved this key beforehand; the successful test itself stored it.
  EXPECT_EQ(keys.cached(), "new-key");
}

TEST_F(AiCommandsTest, TestWithoutAGivenKeyUsesTheStoredOne) {
  // Both calls below that pass an empty model name mean this default model. A missing model
  // argument is an error instead, as the last check shows.
  fake.reply("POST", "/v1beta/models/gemini-3.5-flash-lite:generateContent", closing(401, ""));
  EXPECT_EQ(run(test.call("test_gemini_api", {{"apiKey", nullptr}, {"model", ""}})),
            error("ยังไม่ได้ใส่ Gemini API Key"));
  ASSERT_TRUE(keys.store("stored").has_value());
  EXPECT_EQ(run(test.call("test_gemini_api", {{"model", ""}})),
            error("Gemini API Key ไม่ถูกต้องหรือไม่มีสิทธิ์ใช้งาน — กรุณาตรวจสอบคีย์อีกครั้ง"));
  // Two calls but one request: the call without any key, given or stored, ended before it reached
  // the server.
  ASSERT_EQ(fake.requests().size(), 1u);
  EXPECT_EQ(*fake.requests()[0].header("x-goog-api-key"), "stored");
  EXPECT_EQ(run(test.call("test_gemini_api", {{"apiKey", "k"}})),
            error("invalid args `model` for command `test_gemini_api`: command test_gemini_api missing required key model"));
}

TEST_F(AiCommandsTest, FixTextAnswersFromATaskAndRecordsTheFix) {
  AppSettings settings;
  settings.ai_mode = AiMode::OfflineOnly;
  test.app.state().set_settings(settings);

  // The text keeps its leading space and final line feed, while the part between them is turned
  // from the keys typed into Thai.
  const auto probe = test.call("fix_text", {{"text", " l;ylfu\n"}, {"instantLayoutOnly", false}});
  EXPECT_FALSE(probe.answered());
  EXPECT_EQ(run(probe),
            value(R"({"original":" l;ylfu\n","fixed":" สวัสดี\n","engine":"layout+offline","latency_ms":0})"));

  const auto history = test.app.state().history();
  ASSERT_EQ(history.size(), 1u);
  // The id joins the clock's time in milliseconds and the source. The manual clock has not moved
  // since its start, which is also why latency_ms is 0.
  EXPECT_EQ(history[0].id, "1700000000000-app");
  EXPECT_EQ(history[0].engine, "layout+offline");
  const auto events = test.backend.events_named("fix-completed");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload["original"], " l;ylfu\n");

  // With instantLayoutOnly set, Thai text is turned back into the keys that type it, even though
  // it was correct Thai.
  EXPECT_EQ(run(test.call("fix_text", {{"text", "สวัสดี"}, {"instantLayoutOnly", true}})),
            value(R"({"original":"สวัสดี","fixed":"l;ylfu","engine":"layout","latency_ms":0})"));
  EXPECT_EQ(test.app.state().history().size(), 2u);
}

TEST_F(AiCommandsTest, AFailedFixIsTheAnswerAndLeavesNoEntry) {
  // This mode without a stored key must end in an error and not fall back to the offline fix.
  // Blank text and a missing argument fail as well, and none of the three may leave a history
  // entry, an event or a request.
  AppSettings settings;
  settings.ai_mode = AiMode::GeminiApi;
  test.app.state().set_settings(settings);
  EXPECT_EQ(run(test.call("fix_text", {{"text", "abc"}, {"instantLayoutOnly", false}})),
            error("ยังไม่ได้ใส่ Gemini API Key — ตั้งค่าได้ที่แท็บ 'ตั้งค่า AI' ระดับ Max"));
  EXPECT_EQ(run(test.call("fix_text", {{"text", " \n "}, {"instantLayoutOnly", true}})),
            error("ไม่มีข้อความสำหรับแก้ไข"));
  EXPECT_EQ(run(test.call("fix_text", {{"text", "abc"}})),
            error("invalid args `instantLayoutOnly` for command `fix_text`: "
                  "command fix_text missing required key instantLayoutOnly"));
  EXPECT_TRUE(test.app.state().history().empty());
  EXPECT_TRUE(test.backend.events_named("fix-completed").empty());
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(AiCommandsTest, FixTextUsesTheStoredKeyAtTheMaxLevel) {
  AppSettings settings;
  settings.ai_mode = AiMode::GeminiApi;
  settings.gemini_model = "gemini-3.6-flash";
  test.app.state().set_settings(settings);
  ASSERT_TRUE(keys.store("stored").has_value());
  fake.reply("POST", "/v1beta/models/gemini-3.6-flash:generateContent",
             closing(200, R"({"candidates":[{"content":{"parts":[{"text":"สวัสดีครับ"}]}}]})"));
  // An answer equal to the text sent still counts as a fix. The engine label drops the "gemini-"
  // prefix of the model, so gemini-3.6-flash shows as 3.6-flash.
  EXPECT_EQ(run(test.call("fix_text", {{"text", "สวัสดีครับ"}, {"instantLayoutOnly", false}})),
            value(R"({"original":"สวัสดีครับ","fixed":"สวัสดีครับ","engine":"gemini • 3.6-flash","latency_ms":0})"));
  // at(0) throws if no request arrived, where an index would read past the end.
  EXPECT_EQ(*fake.requests().at(0).header("x-goog-api-key"), "stored");
}

}  // namespace
}  // namespace quillora::testing
