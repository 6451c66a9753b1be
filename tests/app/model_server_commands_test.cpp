/*
 * Exercises the model server commands through a test application and a fake HTTP server that
 * stands in for the model server. A test queues a reply for a method and path, calls a command and
 * receives a probe. For the commands that talk to the server, the answer arrives only after run()
 * has let the runtime finish the started task. The start command answers without that step.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "ai/scoped_path.h"
#include "support/fake_http_server.h"
#include "support/temp_home.h"
#include "support/test_app.h"

namespace quillora::testing {
namespace {

CommandAnswer value(std::string json) { return CommandAnswer::value(std::move(json)); }
CommandAnswer error(std::string text) { return CommandAnswer::error(std::move(text)); }

// The commands share one process-wide client, whose kept-alive connections
// would hold up the fake server's shutdown.
FakeReply closing_reply(int status, std::string body) {
  return FakeReply{.status = status, .headers = {{"Connection", "close"}}, .body = std::move(body)};
}

class ModelServerCommandsTest : public ::testing::Test {
 protected:
  // Runs the task a command started and gives its answer.
  std::optional<CommandAnswer> run(const CommandProbe& probe) {
    // Commands that answer from a task leave the probe empty until this has run.
    test.runtime.run_until_idle();
    return probe.answer();
  }

  // Declared before the application, so it is destroyed after it and the server outlives its
  // client.
  FakeHttpServer fake;
  TestApp test;
};

TEST_F(ModelServerCommandsTest, StatusAnswersFromATask) {
  fake.reply("GET", "/api/tags", closing_reply(200, R"({"models":[{"name":"a"}]})"));
  // The address ends in a slash here, while the reply waits at /api/tags.
  const auto probe = test.call("check_ollama_status", {{"url", fake.url("/")}});
  // Calling the command must not wait for the network, so there is no answer yet.
  EXPECT_FALSE(probe.answered());
  EXPECT_EQ(run(probe), value(R"({"installed":true,"running":true,"models":["a"],"error":null})"));
}

TEST_F(ModelServerCommandsTest, PullBroadcastsProgressThenAnswersNull) {
  FakeReply reply;
  // The stream has one status line and no success line. The second event expected below, with 100
  // of 100, therefore comes from the command itself once the stream ends.
  reply.pieces = {{.text = "{\"status\":\"pulling manifest\"}\n"}};
  fake.reply("POST", "/api/pull", reply);
  const auto probe = test.call("pull_ollama_model", {{"url", fake.url()}, {"model", "qwen2.5:1.5b"}});
  EXPECT_EQ(run(probe), value("null"));

  const auto events = test.backend.events_named("ollama-pull-progress");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].target, std::nullopt);
  EXPECT_EQ(events[0].payload_json(),
            R"({"model":"qwen2.5:1.5b","status":"pulling manifest","completed":0,"total":0,"percent":0.0,"done":false})");
  EXPECT_EQ(events[1].payload_json(),
            R"({"model":"qwen2.5:1.5b","status":"success","completed":100,"total":100,"percent":100.0,"done":true})");
}

TEST_F(ModelServerCommandsTest, DeleteAnswersNullOrTheRefusal) {
  fake.reply("DELETE", "/api/delete", closing_reply(200, ""));
  // Two replies for one route are used in order: the first delete gets 200, the second 500.
  fake.reply("DELETE", "/api/delete", closing_reply(500, "busy"));
  EXPECT_EQ(run(test.call("delete_ollama_model", {{"url", fake.url()}, {"model", "a"}})), value("null"));
  EXPECT_EQ(run(test.call("delete_ollama_model", {{"url", fake.url()}, {"model", "a"}})),
            error("ลบโมเดลไม่สำเร็จ (500 Internal Server Error): busy"));
}

TEST_F(ModelServerCommandsTest, ArgumentsAreRequired) {
  EXPECT_EQ(run(test.call("pull_ollama_model", {{"url", fake.url()}})),
            error("invalid args `model` for command `pull_ollama_model`: command pull_ollama_model missing required key model"));
  EXPECT_EQ(run(test.call("delete_ollama_model", {{"model", "a"}})),
            error("invalid args `url` for command `delete_ollama_model`: command delete_ollama_model missing required key url"));
  // Only the prefix is compared, leaving open how a number in place of text is described.
  EXPECT_TRUE(run(test.call("check_ollama_status", {{"url", 5}})).value().text.starts_with(
      "invalid args `url` for command `check_ollama_status`: "));
  // Arguments are checked before any request goes out.
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(ModelServerCommandsTest, StartAnswersAtOnceThatNothingIsInstalled) {
  TempHome home;
  // The test never creates this bin folder, so nothing installed can be found through it.
  ScopedPath path((home.path() / "bin").string());
  const auto probe = test.call("start_ollama");
  EXPECT_EQ(probe.answer(), error("ยังไม่พบ Ollama ในเครื่อง กรุณาดาวน์โหลดแอป Ollama ก่อน"));
}

}  // namespace
}  // namespace quillora::testing
