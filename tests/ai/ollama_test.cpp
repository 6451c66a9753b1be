/*
 * Runs the chat, candidate choice, warm-up and phrase calls against a FakeHttpServer on this
 * machine. A test queues replies for a path, points the settings at the server with settings_for,
 * makes the call, then compares the result or the error text and often the recorded requests.
 * Queued replies are used in order, and the last one is served again when more requests come.
 * Connection failures use refused_url instead of a server, and time-outs use held replies, which
 * the test releases once the call has returned.
 */
#include "ai/ollama.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "net/http.h"
#include "runtime/clock.h"
#include "runtime/runtime.h"
#include "support/diag_capture.h"
#include "support/fake_http_server.h"

namespace quillora {
namespace {

using namespace std::chrono_literals;
using testing::DiagCapture;
using testing::FakeHttpServer;
using testing::FakeReply;

// These texts are spelled out here instead of being taken from the header, so a change of wording
// has to be made in both places.
constexpr std::string_view kUnreachable =
    "เชื่อมต่อ Ollama ไม่ได้ — กรุณาเปิดแอป/เซอร์วิส Ollama ก่อน หรือสลับไปโหมด Offline";
constexpr std::string_view kReadFailed = "อ่านผลลัพธ์จาก Ollama ไม่สำเร็จ: ";
constexpr std::string_view kEmpty = "Ollama ตอบกลับมาเป็นข้อความว่าง";

// The process-wide client pools its connections, and a pooled connection
// would hold up the fake server's shutdown; so every reply closes its own.
FakeReply text_reply(int status, std::string body) {
  return {.status = status, .headers = {{"Connection", "close"}}, .body = std::move(body)};
}

FakeReply json_reply(const Json& body) {
  FakeReply reply = text_reply(200, dump_compact(body));
  // Added to the headers from text_reply; assigning a new list would lose the Connection header
  // that lets the server shut down.
  reply.headers.emplace_back("Content-Type", "application/json");
  return reply;
}

// The content goes in through Json, so quotes and line feeds in an answer are escaped and reach
// the client as they were passed.
FakeReply answer_reply(std::string_view content) {
  Json message = Json::object();
  message["role"] = "assistant";
  message["content"] = content;
  Json body = Json::object();
  body["model"] = "m";
  body["message"] = message;
  body["done"] = true;
  return json_reply(body);
}

SettingsSnapshot settings_for(const FakeHttpServer& server, AiMode mode = AiMode::OllamaFast) {
  SettingsSnapshot settings;
  settings.ai_mode = mode;
  // The address is requested with extra slashes, yet the tests expect targets such as /api/chat
  // exactly. Slashes at the end of the address must therefore not reach the request.
  settings.ollama_url = server.url("///");
  return settings;
}

// An address on which nothing listens any more.
std::string refused_url() {
  // The server holds a real port until the return, and its destructor runs after the address has
  // been built. The port is closed by the time the caller connects.
  FakeHttpServer gone;
  return gone.url();
}

// Takes the fix prompts that match the slang flag, so a test changes the prompt through the
// settings alone. The default time-out is long enough that tests which do not study time-outs
// should not meet one.
std::expected<std::string, std::string> chat(const SettingsSnapshot& settings, std::string_view user_text = "ข้อความ",
                                             std::chrono::milliseconds timeout = 10s) {
  const PromptSet prompts = fix_prompt_set(settings.preserve_chat_slang);
  return ollama_chat({.timeout = timeout,
                      .settings = settings,
                      .system_prompt = prompts.system,
                      .examples = prompts.examples,
                      .user_text = user_text,
                      .num_predict = 48});
}

// Read in order: the order of the keys we write is checked too.
Json body_of(const testing::RecordedRequest& request) {
  // With exceptions off, bad JSON comes back as a discarded value, and the failure message can
  // then show the raw body.
  Json json = Json::parse(request.body, nullptr, /*allow_exceptions=*/false);
  EXPECT_FALSE(json.is_discarded()) << request.body;
  return json;
}

// Comparing the body as text fixes the order of the keys and the form of the numbers (0.0, not 0).
// The example pair becomes a user and an assistant turn between the system text and the typed
// text. The spaces around the answer are trimmed.
TEST(OllamaChat, SendsTheRequestExactly) {
  FakeHttpServer server;
  server.reply("POST", "/api/chat", answer_reply("  fixed  "));
  const ExamplePair pairs[] = {{"u1", "a1"}};
  SettingsSnapshot settings = settings_for(server);
  settings.ollama_keep_alive = "7m";

  const auto answer = ollama_chat({.timeout = 10s,
                                   .settings = settings,
                                   .system_prompt = "SYS",
                                   .examples = pairs,
                                   .user_text = "typed",
                                   .num_predict = 50});

  ASSERT_EQ(answer, "fixed");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/api/chat");
  // header gives a pointer that is null for a missing header, so this must be fatal before the
  // next line reads through it.
  ASSERT_NE(requests[0].header("Content-Type"), nullptr);
  EXPECT_EQ(*requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].body,
            R"({"model":"qwen2.5:1.5b","stream":false,"think":false,"keep_alive":"7m",)"
            R"("options":{"temperature":0.0,"top_p":0.9,"num_predict":50},)"
            R"("messages":[{"role":"system","content":"SYS"},{"role":"user","content":"u1"},)"
            R"({"role":"assistant","content":"a1"},{"role":"user","content":"typed"}]})");
}

// The fast and smart levels have fixed models and ignore ollama_model; the other two modes take it
// from the settings.
TEST(OllamaChat, ModelFollowsTheTypoLevelAndFixRequestCarriesAllPairs) {
  const struct {
    AiMode mode;
    const char* model;
  } levels[] = {
      {AiMode::OllamaFast, "qwen2.5:1.5b"},
      {AiMode::OllamaSmart, "scb10x/typhoon2.1-gemma3-4b"},
      {AiMode::OfflineOnly, "custom:7b"},
      {AiMode::GeminiApi, "custom:7b"},
  };
  for (const auto& level : levels) {
    // A new server for each level, so the count of recorded requests belongs to one call.
    FakeHttpServer server;
    server.reply("POST", "/api/chat", answer_reply("ok"));
    SettingsSnapshot settings = settings_for(server, level.mode);
    settings.ollama_model = "custom:7b";
    settings.preserve_chat_slang = true;
    ASSERT_TRUE(chat(settings, "สวัสดีคยบ").has_value());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const Json body = body_of(requests[0]);
    EXPECT_EQ(body["model"], level.model);
    // Looking keys up by name would not show their order, so they are collected as the body lists
    // them and compared as a sequence.
    std::vector<std::string> keys;
    for (const auto& item : body.items()) keys.push_back(item.key());
    EXPECT_THAT(keys, ::testing::ElementsAre("model", "stream", "think", "keep_alive", "options", "messages"));
    EXPECT_EQ(body["keep_alive"], "5m");
    const Json& messages = body["messages"];
    // One system message, 13 example pairs of two messages each, and the typed text: 1 + 26 + 1 =
    // 28. Pair i, counted from 0, has its question at 1 + 2i and its answer at 2 + 2i, so the last
    // answer is at 26.
    ASSERT_EQ(messages.size(), 28u);
    EXPECT_EQ(messages[0]["role"], "system");
    EXPECT_EQ(messages[0]["content"], fix_prompt_set(true).system);
    EXPECT_EQ(messages[1]["role"], "user");
    EXPECT_EQ(messages[1]["content"], fix_prompt_set(true).examples[0].user);
    EXPECT_EQ(messages[2]["role"], "assistant");
    EXPECT_EQ(messages[2]["content"], fix_prompt_set(true).examples[0].answer);
    EXPECT_EQ(messages[26]["content"], fix_prompt_set(true).examples[12].answer);
    EXPECT_EQ(messages[27]["role"], "user");
    EXPECT_EQ(messages[27]["content"], "สวัสดีคยบ");
  }
}

TEST(OllamaChat, RetriesOnceWithoutThinkWhenTheServerRejectsIt) {
  {
    FakeHttpServer server;
    // The word is found whatever its case: Think here and THINK below both lead to the second
    // request.
    server.reply("POST", "/api/chat", text_reply(400, R"({"error":"model does not support Think"})"));
    server.reply("POST", "/api/chat", answer_reply("ok"));
    EXPECT_EQ(chat(settings_for(server)), "ok");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(body_of(requests[0]).contains("think"));
    Json retry = body_of(requests[1]);
    EXPECT_FALSE(retry.contains("think"));
    retry["think"] = false;
    // The retry leaves out the one key and must carry the same conversation.
    EXPECT_EQ(retry["messages"], body_of(requests[0])["messages"]);
  }
  {
    // A second rejection is the answer; there is no third request.
    FakeHttpServer server;
    // One reply is queued and serves both requests. The error text loses the white space around it
    // but keeps its quotes.
    server.reply("POST", "/api/chat", text_reply(400, " \"THINK\" is not supported \n"));
    EXPECT_EQ(chat(settings_for(server)).error(), "Ollama error (400 Bad Request): \"THINK\" is not supported");
    EXPECT_EQ(server.requests().size(), 2u);
  }
  {
    // Other 400s are not retried.
    FakeHttpServer server;
    server.reply("POST", "/api/chat", text_reply(400, "bad request"));
    EXPECT_EQ(chat(settings_for(server)).error(), "Ollama error (400 Bad Request): bad request");
    EXPECT_EQ(server.requests().size(), 1u);
  }
  {
    // Only a 400 is: a 500 that mentions thinking is not.
    FakeHttpServer server;
    server.reply("POST", "/api/chat", text_reply(500, "think failed"));
    EXPECT_EQ(chat(settings_for(server)).error(), "Ollama error (500 Internal Server Error): think failed");
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

TEST(OllamaChat, FailuresHaveTheirTexts) {
  // For a 2xx reply whose body is cut off, is not JSON or has content of the wrong shape. The
  // status is fine, so the text speaks of reading and not of a server error.
  const std::string read_failed = std::string(kReadFailed) + "error decoding response body";
  // A non-2xx status gives its code, its reason and the trimmed body, cut to 300 characters plus
  // an ellipsis. A 2xx body that can be read but holds no answer gives the empty-answer text. The
  // border is narrow: a message that is null or absent counts as empty, but a message object
  // without content is a decoding error. Size limits differ too: an error body past its limit is
  // still shown in part, while an answer past its limit fails.
  const struct {
    const char* name;
    // A reply with break_mid_body sends its pieces and then drops the connection. What arrived of
    // an error body is then discarded, so "partial" does not show in the expected text.
    FakeReply reply;
    std::string expected;
  } rows[] = {
      {"404 with empty body", text_reply(404, ""), "Ollama error (404 Not Found): "},
      {"status without reason phrase", text_reply(599, "\n busy \n"), "Ollama error (599 <unknown status code>): busy"},
      {"invalid UTF-8 in error body", text_reply(500, "bad \xff"),
       "Ollama error (500 Internal Server Error): bad \xEF\xBF\xBD"},
      {"body not JSON", text_reply(200, "hello"), read_failed},
      {"JSON with trailing text", text_reply(200, R"({"message":{"content":"x"}} x)"), read_failed},
      {"message without content", text_reply(200, R"({"message":{}})"), read_failed},
      {"content not a string", text_reply(200, R"({"message":{"content":5}})"), read_failed},
      {"2xx body cut off", {.status = 200, .pieces = {{.text = R"({"mess)"}}, .break_mid_body = true}, read_failed},
      {"error body cut off counts as empty",
       {.status = 500, .pieces = {{.text = "partial"}}, .break_mid_body = true},
       "Ollama error (500 Internal Server Error): "},
      {"error body cut for the text", text_reply(500, std::string(400, 'x')),
       "Ollama error (500 Internal Server Error): " + std::string(300, 'x') + "…"},
      {"error body past its limit shown in part", text_reply(500, std::string(net::kDefaultErrorBodyLimit + 1, 'y')),
       "Ollama error (500 Internal Server Error): " + std::string(300, 'y') + "…"},
      {"answer past its limit", text_reply(200, std::string(net::kDefaultBodyLimit + 1, ' ')),
       std::string(kReadFailed) + "response body too large"},
      {"message null", text_reply(200, R"({"message":null})"), std::string(kEmpty)},
      {"message absent", text_reply(200, R"({"done":true})"), std::string(kEmpty)},
      {"only a think block", answer_reply("<think>hmm</think>  "), std::string(kEmpty)},
      {"unclosed think", answer_reply("<think>hmm"), std::string(kEmpty)},
  };
  for (const auto& row : rows) {
    FakeHttpServer server;
    server.reply("POST", "/api/chat", row.reply);
    const auto answer = chat(settings_for(server));
    // Fatal, because error() may not be called on a result that holds a value.
    ASSERT_FALSE(answer.has_value()) << row.name;
    EXPECT_EQ(answer.error(), row.expected) << row.name;
  }
}

TEST(OllamaChat, UnreachableServerOrUnsupportedAddressIsTheConnectionText) {
  SettingsSnapshot settings;
  settings.ai_mode = AiMode::OllamaFast;
  // A closed port, a scheme that is not HTTP, an address without a scheme and plain text all give
  // the same message, so the user is not shown parser or socket details.
  for (const std::string& url : {refused_url(), std::string("ftp://127.0.0.1:21"), std::string("127.0.0.1:11434"),
                                std::string("not a url")}) {
    settings.ollama_url = url;
    EXPECT_EQ(chat(settings).error(), kUnreachable) << url;
  }
}

TEST(OllamaChat, ASlowServerIsToldFromARefusedConnection) {
  // The refused connection is the connection text (above); a server that
  // took the request and stays silent past the time-out is slow.
  FakeHttpServer server;
  // Held with no pieces sent first, so the client waits for the start of the reply, unlike the
  // next test, where the wait begins inside the body.
  server.reply("POST", "/api/chat", {.status = 200, .held = true});
  EXPECT_EQ(chat(settings_for(server), "x", 300ms).error(), kOllamaTooSlow);
  server.release();
}

TEST(OllamaChat, TimeOutInTheBodyIsTheReadError) {
  FakeHttpServer server;
  // The status and the first piece go out at once and the second is held, so the time-out strikes
  // while the body is being read. Two seconds leave room for the first part to arrive; a time-out
  // before that would give the slow-server text.
  server.reply("POST", "/api/chat",
               {.status = 200, .pieces = {{.text = R"({"message":)"}, {.text = R"({"content":"x"}})", .held = true}}});
  const auto answer = chat(settings_for(server), "x", 2s);
  server.release();
  ASSERT_FALSE(answer.has_value());
  // The detail after the prefix is left open; the next check just makes sure there is one.
  EXPECT_TRUE(answer.error().starts_with(kReadFailed)) << answer.error();
  EXPECT_NE(answer.error(), kReadFailed);
}

// The think block and the blank lines after it are dropped in both calls. Quotes around the answer
// are removed when the user typed none and kept when the typed text was itself in quotes, so the
// same reply gives two results.
TEST(OllamaChat, AnswerIsCleanedAgainstTheUserText) {
  FakeHttpServer server;
  server.reply("POST", "/api/chat", answer_reply("<think>x</think>\n\n\"สวัสดีครับ\""));
  EXPECT_EQ(chat(settings_for(server), "สวัสดีคยบ"), "สวัสดีครับ");
  EXPECT_EQ(chat(settings_for(server), "\"สวัสดีคยบ\""), "\"สวัสดีครับ\"");
}

// --- Choice among candidates ---

std::expected<std::optional<std::string>, std::string> choose_with_answer(std::string_view answer, bool keep_original,
                                                                          std::vector<std::string> candidates = {
                                                                              "A", "B"}) {
  FakeHttpServer server;
  server.reply("POST", "/api/chat", answer_reply(answer));
  return ollama_choose_candidate(settings_for(server), "ctx ", "w", candidates, keep_original);
}

// With the typed word as option 1, answer n means candidate n - 1, so 2 gives A, and 1 keeps the
// word, which is no pick. Without it, answer n is candidate n, and 3 is the "none" option. The
// digits are read as one number: 12 is out of range and not a 1, and 002 is 2. A number too large
// for 64 bits is out of range as well and must not wrap round to a valid option.
TEST(OllamaChooseCandidate, ReadsTheFirstNumberOfTheAnswer) {
  using Pick = std::optional<std::string>;
  const struct {
    const char* answer;
    bool keep_original;
    Pick expected;
  } rows[] = {
      // With the typed word offered as option 1.
      {"1", true, std::nullopt},
      {"2", true, "A"},
      {"3", true, "B"},
      {"4", true, std::nullopt},
      {"ไม่รู้", true, std::nullopt},
      {"0", true, std::nullopt},
      // With "none is right" as the last option.
      {"1", false, "A"},
      {"2", false, "B"},
      {"3", false, std::nullopt},
      {"0", false, std::nullopt},
      {"ข้อ 2", false, "B"},
      {"คำ 2)", false, "B"},
      {"12", false, std::nullopt},
      {"2 and 1", false, "B"},
      {"002", false, "B"},
      {"99999999999999999999999", false, std::nullopt},
      {"๒", false, std::nullopt},  // Thai digits are not read
  };
  for (const auto& row : rows) {
    const auto pick = choose_with_answer(row.answer, row.keep_original);
    // An answer without a number is still a success with no pick, not an error.
    ASSERT_TRUE(pick.has_value()) << row.answer;
    EXPECT_EQ(*pick, row.expected) << row.answer << (row.keep_original ? " keep" : " none");
  }
}

TEST(OllamaChooseCandidate, SendsTheNumberedChoiceWithItsOwnLimits) {
  for (const bool keep_original : {true, false}) {
    FakeHttpServer server;
    server.reply("POST", "/api/chat", answer_reply("1"));
    SettingsSnapshot settings = settings_for(server, AiMode::OllamaSmart);
    // Set to a value other than the one expected below: the choice sends its own 30m, whatever the
    // settings say here.
    settings.ollama_keep_alive = "5m";
    const std::vector<std::string> candidates = {"ได้ไหม", "ใดไหม"};
    // The context ends in a space and a line feed; both must be gone before the bracketed word in
    // the last message.
    ASSERT_TRUE(ollama_choose_candidate(settings, "ส่งไฟล์ให้ \n", "ไดไหม", candidates, keep_original).has_value());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const Json body = body_of(requests[0]);
    EXPECT_EQ(body["model"], "scb10x/typhoon2.1-gemma3-4b");
    EXPECT_EQ(body["keep_alive"], "30m");
    EXPECT_EQ(dump_compact(body["options"]), R"({"temperature":0.0,"top_p":0.9,"num_predict":4})");
    const PromptSet prompts = ollama_choice_prompt_set(keep_original);
    const Json& messages = body["messages"];
    // One system message, two example pairs and the question: 1 + 4 + 1. Index 3 is therefore the
    // user turn of the second pair.
    ASSERT_EQ(messages.size(), 6u);
    EXPECT_EQ(messages[0]["content"], prompts.system);
    EXPECT_EQ(messages[3]["content"], prompts.examples[1].user);
    EXPECT_EQ(messages[5]["content"], keep_original ? "ส่งไฟล์ให้[ไดไหม]\n1) ไดไหม (คำเดิม)\n2) ได้ไหม\n3) ใดไหม"
                                                    : "ส่งไฟล์ให้[ไดไหม]\n1) ได้ไหม\n2) ใดไหม\n3) (ไม่มีข้อไหนถูก)");
  }
}

TEST(OllamaChooseCandidate, PassesChatFailuresThrough) {
  // An unclosed think block is cleaned away to nothing, so the chat fails as empty. The choice
  // must hand on that text unchanged and not turn it into "no pick".
  const auto pick = choose_with_answer("<think>", false);
  ASSERT_FALSE(pick.has_value());
  EXPECT_EQ(pick.error(), kEmpty);

  SettingsSnapshot settings;
  settings.ollama_url = refused_url();
  const std::vector<std::string> candidates = {"A"};
  EXPECT_EQ(ollama_choose_candidate(settings, "", "w", candidates, true).error(), kUnreachable);
}

// --- Warm-up ---

TEST(OllamaWarmUp, AnyStatusCountsAsDone) {
  FakeHttpServer server;
  // The first call gets the 404 and the second the 500. Both count as success, because a status of
  // any kind shows that the server answered.
  server.reply("POST", "/api/generate", text_reply(404, ""));
  server.reply("POST", "/api/generate", text_reply(500, "oops"));
  SettingsSnapshot settings = settings_for(server, AiMode::OllamaSmart);
  EXPECT_TRUE(ollama_warm_up(settings).has_value());

  // Leaving the smart level makes the second request take its model from ollama_model.
  settings.ai_mode = AiMode::OfflineOnly;
  settings.ollama_model = "custom:7b";
  EXPECT_TRUE(ollama_warm_up(settings).has_value());

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/api/generate");
  // The body has no prompt, just the time to stay loaded and the model, and this exact key order.
  EXPECT_EQ(requests[0].body, R"({"keep_alive":"30m","model":"scb10x/typhoon2.1-gemma3-4b"})");
  EXPECT_EQ(requests[1].body, R"({"keep_alive":"30m","model":"custom:7b"})");
}

TEST(OllamaWarmUp, FailsOnlyWithoutAnAnswer) {
  SettingsSnapshot settings;
  settings.ollama_url = refused_url();
  EXPECT_EQ(ollama_warm_up(settings).error(), kUnreachable);

  FakeHttpServer server;
  server.reply("POST", "/api/generate", {.status = 200, .held = true});
  // The time-out is passed in as an option so the test need not wait for the default one.
  EXPECT_EQ(ollama_warm_up(settings_for(server), {.warm_up_timeout = 300ms}).error(), kOllamaTooSlow);
  server.release();
}

TEST(OllamaWarmUpTask, RunsOnTheRuntimeAndLogsAFailure) {
  ManualClock clock;
  ManualRuntime runtime(clock);
  DiagCapture diag;
  SettingsSnapshot settings;
  settings.ollama_url = refused_url();

  ollama_warm_up_task(runtime, settings);
  // The call has returned but nothing has run yet: the request is made later, when the runtime
  // gets its turn, so the caller is not held up.
  EXPECT_TRUE(diag.lines().empty());
  // Exactly one task was queued. Its failure has no caller to go to and ends up as one log line.
  EXPECT_EQ(runtime.run_until_idle(), 1u);
  EXPECT_THAT(diag.lines(), ::testing::ElementsAre("[Quillora] Ollama warm-up failed: " + std::string(kUnreachable) + "\n"));

  FakeHttpServer server;
  server.reply("POST", "/api/generate", text_reply(200, "{}"));
  // The settings are a temporary that is gone before the task runs, so the task can work only with
  // a copy of its own.
  ollama_warm_up_task(runtime, settings_for(server));
  runtime.run_until_idle();
  // Still the one line from the failure above: a warm-up that succeeds logs nothing.
  EXPECT_EQ(diag.lines().size(), 1u);
  EXPECT_EQ(server.requests().size(), 1u);
}

// The text comes back as it is, with its leading space, unlike a chat answer, which is trimmed. A
// missing response, or one that is not text, is an empty success; a body that is not JSON, or an
// error status, is a failure.
TEST(OllamaGeneratePhrase, TheAnswerIsTheResponseMemberOnly) {
  const struct {
    const char* name;
    FakeReply reply;
    std::optional<std::string> answer;  // none: a failure
  } cases[] = {
      {"a response", text_reply(200, R"({"response":" is it","done":true})"), " is it"},
      {"no response member", text_reply(200, R"({"done":true})"), ""},
      {"a response that is not text", text_reply(200, R"({"response":5})"), ""},
      {"a body that is not JSON", text_reply(200, "response: yes"), std::nullopt},
      {"a refusal", text_reply(500, R"({"response":"no"})"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttpServer server;
    server.reply("POST", "/api/generate", c.reply);
    const auto answer = ollama_generate_phrase(settings_for(server), "this");
    // Drops the error text so that success and failure fit in one column of the table.
    EXPECT_EQ(answer ? std::optional(*answer) : std::nullopt, c.answer);
    // One request for each call, also after the 500: this path does not retry.
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

TEST(OllamaGeneratePhrase, OnlyAServerOnThisMachineIsAskedAndASilentOneInTime) {
  SettingsSnapshot settings;
  settings.ollama_url = "http://models.example:11434";
  // For another machine just the failure is checked, not its text. The refused address below is
  // local, so it gets as far as connecting and gives the connection text.
  EXPECT_FALSE(ollama_generate_phrase(settings, "this"));
  settings.ollama_url = refused_url();
  EXPECT_EQ(ollama_generate_phrase(settings, "this").error(), kUnreachable);

  FakeHttpServer server;
  server.reply("POST", "/api/generate", {.status = 200, .held = true});
  EXPECT_EQ(ollama_generate_phrase(settings_for(server), "this", {.phrase_timeout = 300ms}).error(), kOllamaTooSlow);
  server.release();
}

}  // namespace
}  // namespace quillora
