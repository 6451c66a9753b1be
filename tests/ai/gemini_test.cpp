#include "ai/gemini.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "net/http.h"
#include "support/diag_capture.h"
#include "support/fake_http_server.h"

namespace quillora {
namespace {

using namespace std::chrono_literals;
using testing::DiagCapture;
using testing::FakeHttpServer;
using testing::FakeReply;

constexpr std::string_view kTimedOut = "Gemini ตอบกลับช้าเกินกำหนด กรุณาลองใหม่อีกครั้ง";
constexpr std::string_view kUnreachable = "เชื่อมต่อ Gemini ไม่ได้ — โปรดตรวจสอบอินเทอร์เน็ต";
constexpr std::string_view kKeyRejected =
    "Gemini API Key ไม่ถูกต้องหรือไม่มีสิทธิ์ใช้งาน — กรุณาตรวจสอบคีย์อีกครั้ง";
constexpr std::string_view kQuota = "ใช้งานเกินโควตาต่อนาทีของโหมดฟรี กรุณารอสักครู่แล้วลองใหม่";
constexpr std::string_view kBusy = "เซิร์ฟเวอร์ Gemini รุ่นนี้คนใช้แน่นชั่วคราว กรุณาลองใหม่สักครู่";
constexpr std::string_view kReadFailed = "อ่านผลลัพธ์จาก Gemini ไม่สำเร็จ: error decoding response body";
constexpr std::string_view kEmpty = "Gemini ตอบกลับมาเป็นข้อความว่าง";

std::string path_of(std::string_view model) { return "/v1beta/models/" + std::string(model) + ":generateContent"; }

// The Gemini client pools its connections, and a pooled connection would
// hold up the fake server's shutdown; so every reply closes its own.
FakeReply text_reply(int status, std::string body) {
  return {.status = status, .headers = {{"Connection", "close"}}, .body = std::move(body)};
}

FakeReply answer_reply(std::string_view text) {
  return text_reply(200, R"({"candidates":[{"content":{"role":"model","parts":[{"text":)" +
                             dump_compact(Json(text)) + R"(}]}}],"usageMetadata":{}})");
}

FakeReply held_reply() { return {.status = 200, .headers = {{"Connection", "close"}}, .held = true}; }

GeminiOptions options_for(const FakeHttpServer& server) { return {.base_url = server.url()}; }

GeminiCall call(std::string_view model, std::string_view key = "key-1234",
                std::chrono::milliseconds timeout = 10s) {
  static const ExamplePair pairs[] = {{"u1", "a1"}};
  return {.timeout = timeout,
          .api_key = key,
          .model = model,
          .system_prompt = "SYS",
          .examples = pairs,
          .user_text = "typed"};
}

// Read in order: the order of the keys we write is checked too.
Json body_of(const testing::RecordedRequest& request) {
  Json json = Json::parse(request.body, nullptr, /*allow_exceptions=*/false);
  EXPECT_FALSE(json.is_discarded()) << request.body;
  return json;
}

TEST(GeminiModel, NormalisationAndThinkingLevel) {
  const struct {
    const char* model;
    const char* normalised;
    const char* level;  // null: no generationConfig
  } rows[] = {
      {"", "gemini-3.5-flash-lite", "minimal"},
      {" \n", "gemini-3.5-flash-lite", "minimal"},
      {"gemini-2.5-flash-lite", "gemini-3.5-flash-lite", "minimal"},
      {" gemini-2.5-flash ", "gemini-3.6-flash", "low"},
      {"gemini-3.1-flash-lite", "gemini-3.1-flash-lite", "minimal"},
      {"gemini-3.8-flash", "gemini-3.8-flash", "low"},
      {"gemini-3", "gemini-3", "low"},
      {"gemini-3-pro-x", "gemini-3-pro-x", "low"},
      {"gemini-4.0-pro", "gemini-4.0-pro", "low"},
      {"gemini-1.5-pro", "gemini-1.5-pro", nullptr},
      {"gemini-", "gemini-", nullptr},
      {"Gemini-3.6-flash", "Gemini-3.6-flash", nullptr},
      {"my-model", "my-model", nullptr},
  };
  for (const auto& row : rows) {
    const std::string normalised = normalize_gemini_model(row.model);
    EXPECT_EQ(normalised, row.normalised) << row.model;
    const auto level = gemini_thinking_level(normalised);
    if (row.level == nullptr) {
      EXPECT_EQ(level, std::nullopt) << row.model;
    } else {
      EXPECT_EQ(level, row.level) << row.model;
    }
  }
}

TEST(GeminiGenerate, SendsTheRequestExactly) {
  FakeHttpServer server;
  server.reply("POST", path_of("gemini-3.5-flash-lite"), answer_reply("  fixed  "));

  EXPECT_EQ(gemini_generate(call("gemini-3.5-flash-lite"), options_for(server)), "fixed");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, path_of("gemini-3.5-flash-lite"));
  ASSERT_NE(requests[0].header("Content-Type"), nullptr);
  EXPECT_EQ(*requests[0].header("Content-Type"), "application/json");
  ASSERT_NE(requests[0].header("x-goog-api-key"), nullptr);
  EXPECT_EQ(*requests[0].header("x-goog-api-key"), "key-1234");
  EXPECT_EQ(requests[0].body,
            R"({"systemInstruction":{"parts":[{"text":"SYS"}]},)"
            R"("contents":[{"role":"user","parts":[{"text":"u1"}]},{"role":"model","parts":[{"text":"a1"}]},)"
            R"({"role":"user","parts":[{"text":"typed"}]}],)"
            R"("generationConfig":{"thinkingConfig":{"thinkingLevel":"minimal"}}})");
}

TEST(GeminiGenerate, ModelGoesIntoThePathAsGivenAndAsOneSegment) {
  FakeHttpServer server;
  const auto target_for = [&server](std::string_view model) {
    (void)gemini_generate(call(model), options_for(server));
    const auto requests = server.requests();
    return requests.empty() ? std::string() : requests.back().target;
  };
  // The level follows the normalised name; the path keeps the name as given.
  EXPECT_EQ(target_for("gemini-2.5-flash"), path_of("gemini-2.5-flash"));
  EXPECT_EQ(body_of(server.requests().back())["generationConfig"]["thinkingConfig"]["thinkingLevel"], "low");
  EXPECT_EQ(target_for("../../x?key=1#y"), path_of("..%2F..%2Fx%3Fkey%3D1%23y"));
  EXPECT_EQ(target_for("gemini-1.5-pro"), path_of("gemini-1.5-pro"));
  EXPECT_FALSE(body_of(server.requests().back()).contains("generationConfig"));
}

TEST(GeminiGenerate, TakesTheFirstCandidatesFirstPartThatIsNotAThought) {
  const struct {
    const char* name;
    const char* body;
    std::expected<std::string, GeminiError> expected;
  } rows[] = {
      {"thought first", R"({"candidates":[{"content":{"parts":[{"text":"plan","thought":true},{"text":"ok"}]}}]})",
       "ok"},
      {"empty and null parts skipped",
       R"({"candidates":[{"content":{"parts":[{"text":""},{"text":null},{},{"text":"ok","thought":false},{"text":"later"}]}}]})",
       "ok"},
      {"later candidates ignored",
       R"({"candidates":[{"content":{"parts":[{"text":"one"}]}},{"content":{"parts":[{"text":"two"}]}}]})", "one"},
      {"cleaned against the user text", R"({"candidates":[{"content":{"parts":[{"text":"```\n\"ok\"\n```"}]}}]})",
       "ok"},
      {"only a thought", R"({"candidates":[{"content":{"parts":[{"text":"plan","thought":true}]}}]})",
       std::unexpected(GeminiError{std::string(kEmpty), false})},
      {"no candidates", R"({"promptFeedback":{"blockReason":"SAFETY"}})",
       std::unexpected(GeminiError{std::string(kEmpty), false})},
      {"null everywhere", R"({"candidates":[{"content":{"parts":null}}]})",
       std::unexpected(GeminiError{std::string(kEmpty), false})},
      {"first candidate empty, second full",
       R"({"candidates":[{"content":null},{"content":{"parts":[{"text":"two"}]}}]})",
       std::unexpected(GeminiError{std::string(kEmpty), false})},
      {"not JSON", "hello", std::unexpected(GeminiError{std::string(kReadFailed), false})},
      {"trailing text", R"({"candidates":[]} x)", std::unexpected(GeminiError{std::string(kReadFailed), false})},
      {"wrong type in an unused part",
       R"({"candidates":[{"content":{"parts":[{"text":"ok"},{"text":5}]}}]})",
       std::unexpected(GeminiError{std::string(kReadFailed), false})},
      {"thought not a boolean", R"({"candidates":[{"content":{"parts":[{"text":"ok","thought":"no"}]}}]})",
       std::unexpected(GeminiError{std::string(kReadFailed), false})},
  };
  for (const auto& row : rows) {
    FakeHttpServer server;
    server.reply("POST", path_of("m"), text_reply(200, row.body));
    EXPECT_EQ(gemini_generate(call("m"), options_for(server)), row.expected) << row.name;
  }
}

TEST(GeminiGenerate, StatusesAndFailuresHaveTheirTextsAndTemporaryFlag) {
  const auto final_error = [](std::string text) { return GeminiError{std::move(text), false}; };
  const struct {
    const char* name;
    FakeReply reply;
    GeminiError expected;
  } rows[] = {
      {"429", text_reply(429, "{}"), {std::string(kQuota), true}},
      {"503", text_reply(503, "{}"), {std::string(kBusy), true}},
      {"400 API_KEY_INVALID", text_reply(400, R"({"reason":"API_KEY_INVALID"})"), final_error(std::string(kKeyRejected))},
      {"400 key not valid", text_reply(400, "API key not valid. Please pass a valid API key."),
       final_error(std::string(kKeyRejected))},
      {"400 other, body trimmed", text_reply(400, "\n bad request \n"),
       final_error("Gemini ปฏิเสธคำขอ (400): bad request")},
      {"400 lower-case key text is not the key", text_reply(400, "api key not valid"),
       final_error("Gemini ปฏิเสธคำขอ (400): api key not valid")},
      {"401", text_reply(401, "x"), final_error(std::string(kKeyRejected))},
      {"403", text_reply(403, "x"), final_error(std::string(kKeyRejected))},
      {"404", text_reply(404, " missing "), final_error("Gemini error (404 Not Found): missing")},
      {"500", text_reply(500, "bad \xff"), final_error("Gemini error (500 Internal Server Error): bad \xEF\xBF\xBD")},
      {"unknown status", text_reply(599, ""), final_error("Gemini error (599 <unknown status code>): ")},
      {"2xx body cut off", {.status = 200, .pieces = {{.text = R"({"cand)"}}, .break_mid_body = true},
       final_error(std::string(kReadFailed))},
      {"answer past its limit", text_reply(200, std::string(net::kDefaultBodyLimit + 1, ' ')),
       final_error("อ่านผลลัพธ์จาก Gemini ไม่สำเร็จ: response body too large")},
      // A server or proxy echoing the request's headers must not show the key.
      {"echoed key hidden", text_reply(500, "x-goog-api-key: key-1234"),
       final_error("Gemini error (500 Internal Server Error): x-goog-api-key: ***")},
      {"echoed key hidden in a 400", text_reply(400, "key-1234 then key-1234"),
       final_error("Gemini ปฏิเสธคำขอ (400): *** then ***")},
      {"long body cut", text_reply(502, std::string(400, 'z')),
       final_error("Gemini error (502 Bad Gateway): " + std::string(300, 'z') + "…")},
      {"key across the cut hidden before cutting", text_reply(502, std::string(298, 'z') + "key-1234" + "tail"),
       final_error("Gemini error (502 Bad Gateway): " + std::string(298, 'z') + "**…")},
  };
  for (const auto& row : rows) {
    FakeHttpServer server;
    server.reply("POST", path_of("m"), row.reply);
    const GeminiOutcome outcome = gemini_generate(call("m"), options_for(server));
    ASSERT_FALSE(outcome.has_value()) << row.name;
    EXPECT_EQ(outcome.error(), row.expected) << row.name;
  }
}

TEST(GeminiGenerate, TimeOutIsTemporaryAndARefusedConnectionFinal) {
  FakeHttpServer server;
  server.reply("POST", path_of("m"), held_reply());
  EXPECT_EQ(gemini_generate(call("m", "key", 300ms), options_for(server)),
            std::unexpected(GeminiError{std::string(kTimedOut), true}));
  server.release();

  std::string refused;
  {
    FakeHttpServer gone;
    refused = gone.url();
  }
  EXPECT_EQ(gemini_generate(call("m"), {.base_url = refused}),
            std::unexpected(GeminiError{std::string(kUnreachable), false}));
}

TEST(GeminiGenerate, ARedirectIsNotFollowedSoTheKeyStaysWithItsHost) {
  FakeHttpServer server;
  FakeHttpServer elsewhere;
  FakeReply redirect = text_reply(302, "");
  redirect.headers.emplace_back("Location", elsewhere.url(path_of("m")));
  server.reply("POST", path_of("m"), redirect);
  elsewhere.reply("POST", path_of("m"), answer_reply("leaked"));

  EXPECT_EQ(gemini_generate(call("m"), options_for(server)),
            std::unexpected(GeminiError{"Gemini error (302 Found): ", false}));
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST(GeminiFixWithFallback, AMissingOrUnsendableKeyMakesNoRequest) {
  FakeHttpServer server;
  server.reply("POST", path_of("gemini-3.5-flash-lite"), answer_reply("x"));
  for (const std::string_view key : {"", "  \t\n"}) {
    EXPECT_EQ(gemini_fix_with_fallback(call("", key), options_for(server)).error(),
              "ยังไม่ได้ใส่ Gemini API Key — ตั้งค่าได้ที่แท็บ 'ตั้งค่า AI' ระดับ Max");
  }
  // Bytes a header cannot carry: a final send failure, the fallback unasked.
  for (const std::string_view key : {"ab\ncd", "ab\rX-Other: 1", "คีย์", "ab\x7f"}) {
    EXPECT_EQ(gemini_fix_with_fallback(call("", key), options_for(server)).error(), kUnreachable);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(GeminiFixWithFallback, TheKeyIsSentTrimmed) {
  FakeHttpServer server;
  server.reply("POST", path_of("gemini-3.5-flash-lite"), answer_reply("x"));
  ASSERT_TRUE(gemini_fix_with_fallback(call("", "  key-9  "), options_for(server)).has_value());
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(*server.requests()[0].header("x-goog-api-key"), "key-9");
}

TEST(GeminiFixWithFallback, ATemporaryErrorMovesOnToTheOtherModelAndSaysSo) {
  FakeHttpServer server;
  server.reply("POST", path_of("gemini-3.5-flash-lite"), text_reply(429, "{}"));
  server.reply("POST", path_of("gemini-3.6-flash"), answer_reply("fixed"));
  DiagCapture diag;

  const auto answer = gemini_fix_with_fallback(call("gemini-2.5-flash-lite"), options_for(server));

  EXPECT_EQ(answer, (GeminiAnswer{.text = "fixed", .model = "gemini-3.6-flash"}));
  EXPECT_EQ(diag.lines(), (std::vector<std::string>{
                              "[Quillora] Gemini gemini-3.5-flash-lite temporary error: " + std::string(kQuota) + "\n",
                              "[Quillora] Gemini fell back from gemini-3.5-flash-lite to gemini-3.6-flash\n",
                          }));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(body_of(requests[1])["generationConfig"]["thinkingConfig"]["thinkingLevel"], "low");
}

TEST(GeminiFixWithFallback, AnyOtherModelFallsBackToTheLiteModel) {
  FakeHttpServer server;
  server.reply("POST", path_of("gemini-3.6-flash"), text_reply(503, ""));
  server.reply("POST", path_of("gemini-3.5-flash-lite"), answer_reply("fixed"));
  const auto answer = gemini_fix_with_fallback(call(" gemini-2.5-flash "), options_for(server));
  EXPECT_EQ(answer, (GeminiAnswer{.text = "fixed", .model = "gemini-3.5-flash-lite"}));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, path_of("gemini-3.6-flash"));
  EXPECT_EQ(body_of(requests[0])["generationConfig"]["thinkingConfig"]["thinkingLevel"], "low");
  EXPECT_EQ(body_of(requests[1])["generationConfig"]["thinkingConfig"]["thinkingLevel"], "minimal");
}

TEST(GeminiFixWithFallback, TheFirstModelAnsweringLogsNothing) {
  FakeHttpServer server;
  server.reply("POST", path_of("gemini-3.5-flash-lite"), answer_reply("fixed"));
  DiagCapture diag;
  EXPECT_EQ(gemini_fix_with_fallback(call(""), options_for(server)),
            (GeminiAnswer{.text = "fixed", .model = "gemini-3.5-flash-lite"}));
  EXPECT_TRUE(diag.lines().empty());
}

TEST(GeminiFixWithFallback, AFinalErrorIsReturnedWithoutAskingTheOtherModel) {
  const FakeReply finals[] = {text_reply(400, "API key not valid"), text_reply(403, ""), text_reply(500, "x"),
                              text_reply(200, "not json"), answer_reply("")};
  for (const FakeReply& reply : finals) {
    FakeHttpServer server;
    server.reply("POST", path_of("gemini-3.5-flash-lite"), reply);
    server.reply("POST", path_of("gemini-3.6-flash"), answer_reply("fixed"));
    DiagCapture diag;
    EXPECT_FALSE(gemini_fix_with_fallback(call(""), options_for(server)).has_value());
    EXPECT_EQ(server.requests().size(), 1u) << reply.status;
    EXPECT_TRUE(diag.lines().empty());
  }
}

TEST(GeminiFixWithFallback, WhenBothTimeOutTheLastErrorIsTheAnswer) {
  FakeHttpServer server;
  server.reply("POST", path_of("gemini-3.5-flash-lite"), held_reply());
  server.reply("POST", path_of("gemini-3.6-flash"), text_reply(429, ""));
  DiagCapture diag;
  EXPECT_EQ(gemini_fix_with_fallback(call("", "key", 300ms), options_for(server)).error(), kQuota);
  server.release();
  EXPECT_EQ(diag.lines().size(), 2u);

  FakeHttpServer slow;
  slow.reply("POST", path_of("gemini-3.5-flash-lite"), held_reply());
  slow.reply("POST", path_of("gemini-3.6-flash"), held_reply());
  EXPECT_EQ(gemini_fix_with_fallback(call("", "key", 300ms), options_for(slow)).error(), kTimedOut);
  EXPECT_EQ(slow.requests().size(), 2u);
  slow.release();
  slow.release();
}

// --- gemini_choose_candidate

class GeminiChooseCandidate : public ::testing::Test {
 protected:
  std::expected<std::optional<GeminiAnswer>, std::string> choose(std::string_view context, std::string_view word,
                                                                 std::vector<std::string> candidates,
                                                                 bool keep_slang = false) {
    return gemini_choose_candidate("key", context, word, candidates, keep_slang, options_for(server));
  }
  void answer_with(std::string_view text) { server.reply("POST", path_of(kGeminiPrimaryModel), answer_reply(text)); }
  Json last_body() const { return body_of(server.requests().back()); }

  FakeHttpServer server;
  DiagCapture diag;
};

TEST_F(GeminiChooseCandidate, AsksThePrimaryModelWithTheChoicePromptAndTheBracketedWord) {
  answer_with("มาก");
  EXPECT_EQ(choose("ขอบคุณ  ", "มาห", {"มาก", "มาด"}).value(),
            (GeminiAnswer{.text = "มาก", .model = "gemini-3.5-flash-lite"}));
  const Json body = last_body();
  const PromptSet prompts = gemini_choice_prompt_set(false);
  EXPECT_EQ(body["systemInstruction"]["parts"][0]["text"], prompts.system);
  EXPECT_EQ(body["contents"].size(), 2 * prompts.examples.size() + 1);
  EXPECT_EQ(body["contents"].back()["parts"][0]["text"], "ขอบคุณ[มาห]\nตัวเลือกใกล้เคียง: มาก, มาด");

  (void)choose("", "มาห", {}, true);
  EXPECT_EQ(last_body()["systemInstruction"]["parts"][0]["text"], gemini_choice_prompt_set(true).system);
  EXPECT_EQ(last_body()["contents"].back()["parts"][0]["text"], "[มาห]");
  EXPECT_TRUE(diag.lines().empty());
}

TEST_F(GeminiChooseCandidate, BracketsAroundTheAnswerGoBeforeItIsCompared) {
  answer_with(" [[มาก] ");
  EXPECT_EQ(choose("", "มาห", {}).value().value().text, "มาก");

  FakeHttpServer same;
  same.reply("POST", path_of(kGeminiPrimaryModel), answer_reply("[มาห]"));
  EXPECT_EQ(gemini_choose_candidate("key", "", "มาห", {}, false, options_for(same)).value(), std::nullopt);
  FakeHttpServer empty;
  empty.reply("POST", path_of(kGeminiPrimaryModel), answer_reply("[]"));
  EXPECT_EQ(gemini_choose_candidate("key", "", "มาห", {}, false, options_for(empty)).value(), std::nullopt);
  EXPECT_TRUE(diag.lines().empty());
}

TEST_F(GeminiChooseCandidate, AnImplausibleAnswerKeepsTheWordAndIsLogged) {
  answer_with("ขออภัย ไม่เข้าใจ");
  EXPECT_EQ(choose("", "มาห", {"มาก"}).value(), std::nullopt);
  EXPECT_EQ(diag.lines(), (std::vector<std::string>{
                              "[Quillora] Auto kept: มาห (Gemini output \"ขออภัย ไม่เข้าใจ\" failed plausibility check)\n"}));
}

TEST_F(GeminiChooseCandidate, FailuresPassThroughAndAQuotaMovesOnToTheOtherModel) {
  EXPECT_EQ(gemini_choose_candidate(" ", "", "มาห", {}, false, options_for(server)).error(),
            "ยังไม่ได้ใส่ Gemini API Key — ตั้งค่าได้ที่แท็บ 'ตั้งค่า AI' ระดับ Max");
  EXPECT_TRUE(server.requests().empty());

  server.reply("POST", path_of(kGeminiPrimaryModel), text_reply(429, ""));
  server.reply("POST", path_of(kGeminiSecondModel), answer_reply("มาก"));
  EXPECT_EQ(choose("", "มาห", {}).value().value(), (GeminiAnswer{.text = "มาก", .model = "gemini-3.6-flash"}));
}

}  // namespace
}  // namespace quillora
