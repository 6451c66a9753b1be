#include "app/ai_commands.h"

#include <gtest/gtest.h>

#include "support/fake_http_server.h"
#include "support/temp_home.h"
#include "support/test_app.h"

namespace quillora::testing {
namespace {

CommandAnswer value(std::string json) { return CommandAnswer::value(std::move(json)); }
CommandAnswer error(std::string text) { return CommandAnswer::error(std::move(text)); }

FakeReply closing(int status, std::string body) {
  return {.status = status, .headers = {{"Connection", "close"}}, .body = std::move(body)};
}

class GeminiKeyCommandsTest : public ::testing::Test {
 protected:
  GeminiKeyCommandsTest() {
    register_ai_commands(test.app.commands(), {.keys = &keys, .gemini = {.base_url = fake.url()}});
  }

  std::optional<CommandAnswer> run(const CommandProbe& probe) {
    test.runtime.run_until_idle();
    return probe.answer();
  }

  TempHome home;
  FakeHttpServer fake;
  GeminiKeyStore keys;
  TestApp test;
};

TEST_F(GeminiKeyCommandsTest, StatusSaveAndClearAnswerAtOnce) {
  EXPECT_EQ(test.call("get_gemini_key_status").answer(), value(R"({"configured":false,"hint":null})"));
  EXPECT_EQ(test.call("save_gemini_api_key", {{"apiKey", " abc-secret-9876 "}}).answer(),
            value(R"({"configured":true,"hint":"9876"})"));
  EXPECT_EQ(test.call("get_gemini_key_status").answer(), value(R"({"configured":true,"hint":"9876"})"));
  EXPECT_EQ(keys.cached(), "abc-secret-9876");
  EXPECT_EQ(test.call("clear_gemini_api_key").answer(), value(R"({"configured":false,"hint":null})"));
  EXPECT_EQ(keys.cached(), std::nullopt);
}

TEST_F(GeminiKeyCommandsTest, SaveNeedsItsKeyAndAHome) {
  EXPECT_EQ(test.call("save_gemini_api_key").answer(),
            error("invalid args `apiKey` for command `save_gemini_api_key`: "
                  "command save_gemini_api_key missing required key apiKey"));
  NoHome no_home;
  EXPECT_EQ(test.call("save_gemini_api_key", {{"apiKey", "k"}}).answer(), error("หาโฟลเดอร์ HOME ไม่เจอ"));
}

TEST_F(GeminiKeyCommandsTest, TestRunsAsATaskAndStoresAGivenKeyThatWorked) {
  fake.reply("POST", "/v1beta/models/gemini-3.6-flash:generateContent",
             closing(200, R"({"candidates":[{"content":{"parts":[{"text":"สวัสดีครับ"}]}}]})"));
  const auto probe = test.call("test_gemini_api", {{"apiKey", "new-key"}, {"model", "gemini-2.5-flash"}});
  EXPECT_FALSE(probe.answered());
  EXPECT_EQ(run(probe), value(R"("สวัสดีครับ")"));
  EXPECT_EQ(keys.cached(), "new-key");
}

TEST_F(GeminiKeyCommandsTest, TestWithoutAGivenKeyUsesTheStoredOne) {
  fake.reply("POST", "/v1beta/models/gemini-3.5-flash-lite:generateContent", closing(401, ""));
  EXPECT_EQ(run(test.call("test_gemini_api", {{"apiKey", nullptr}, {"model", ""}})),
            error("ยังไม่ได้ใส่ Gemini API Key"));
  ASSERT_TRUE(keys.store("stored").has_value());
  EXPECT_EQ(run(test.call("test_gemini_api", {{"model", ""}})),
            error("Gemini API Key ไม่ถูกต้องหรือไม่มีสิทธิ์ใช้งาน — กรุณาตรวจสอบคีย์อีกครั้ง"));
  ASSERT_EQ(fake.requests().size(), 1u);
  EXPECT_EQ(*fake.requests()[0].header("x-goog-api-key"), "stored");
  EXPECT_EQ(run(test.call("test_gemini_api", {{"apiKey", "k"}})),
            error("invalid args `model` for command `test_gemini_api`: command test_gemini_api missing required key model"));
}

}  // namespace
}  // namespace quillora
