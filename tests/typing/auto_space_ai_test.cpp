/*
 * Checks how a language model's answer becomes a fix, or a logged reason for none, with a local
 * fake HTTP server in the place of Ollama and Gemini. Most tests go through the fixture's ask(),
 * which serves one prepared reply, runs auto_fix_ai_step with a given verdict, and returns the fix
 * together with the log lines. The verdict decides the question: candidates lead to a choice
 * between them, a kept word to a direct correction. The last test runs the whole auto_fix_flow on
 * a second thread, to let a key arrive while the answer is pending. The others call the context,
 * segmentation and list-rendering helpers directly.
 */
#include "typing/auto_space_ai.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/diag_capture.h"
#include "support/fake_http_server.h"
#include "support/temp_home.h"
#include "support/test_app.h"
#include "typing/auto_space.h"
#include "typing/typing_state.h"

namespace quillora::testing {
namespace {

using std::chrono::milliseconds;
using V = TypedTextVerdict;

constexpr std::string_view kMissingKey = "ยังไม่ได้ใส่ Gemini API Key — ตั้งค่าได้ที่แท็บ 'ตั้งค่า AI' ระดับ Max";
// The fake server is given its reply under this path, so it has to match the request's, model name
// included.
const std::string kGeminiPath = "/v1beta/models/gemini-3.5-flash-lite:generateContent";

// Every reply closes its connection, so no pooled connection holds up the
// fake server's shutdown.
FakeReply text_reply(int status, std::string body) {
  return {.status = status, .headers = {{"Connection", "close"}}, .body = std::move(body)};
}
FakeReply ollama_answer(std::string_view content) {
  Json body = Json::object();
  body["message"] = {{"role", "assistant"}, {"content", content}};
  body["done"] = true;
  return text_reply(200, dump_compact(body));
}
// Serialising the text as a JSON value adds its quotes and escapes, so an answer with a line break
// still makes a valid body.
FakeReply gemini_answer(std::string_view text) {
  return text_reply(200, R"({"candidates":[{"content":{"parts":[{"text":)" + dump_compact(Json(text)) + "}]}}]}");
}
// Held back until the server is released, which lets a test reach the client's time-out or act
// while the request is pending.
FakeReply held_reply() { return {.status = 200, .headers = {{"Connection", "close"}}, .held = true}; }

struct Outcome {
  std::optional<FixResult> fix;
  std::vector<std::string> log;
};

class AutoSpaceAi : public ::testing::Test {
 public:
  // The time-outs are cut to 300 ms because a held reply makes the test really wait for them.
  AutoSpaceAi() {
    t.desktop.set_accessibility_trusted(true);
    t.desktop.open_app();
    options.keys = &keys;
    options.ollama.choice_timeout = milliseconds(300);
    options.ollama_fix_timeout = milliseconds(300);
  }

  // Asks the model of the level, on a server of its own that answers once
  // with `reply` (a held reply never).
  Outcome ask(AiMode mode, std::string_view word, bool after_pause, const V& verdict, FakeReply reply) {
    // A server per call means the recorded requests belong to this call alone.
    FakeHttpServer server;
    server.reply("POST", mode == AiMode::GeminiApi ? kGeminiPath : "/api/chat", std::move(reply));
    SettingsSnapshot settings;
    settings.ai_mode = mode;
    settings.ollama_url = server.url();
    // Changed in a copy, so the fixture's options do not keep the address of a server that is gone
    // when this returns.
    AutoSpaceAiOptions asked = options;
    asked.gemini.base_url = server.url();
    DiagCapture diag;
    std::optional<FixResult> fix = auto_fix_ai_step(t.app, settings, word, "recent words ", after_pause, verdict, asked);
    // Copied out before the server is destroyed, for tests that look at the request body
    // afterwards.
    last_requests = server.requests();
    // Lets a held reply finish, so that it does not keep the server from shutting down.
    server.release();
    return {std::move(fix), diag.lines()};
  }

  // The order matters: keys is built from home's data folder, and options holds a pointer to keys,
  // so both are declared before what depends on them.
  TempHome home;
  TestApp t;
  GeminiKeyStore keys{home.data_folder()};
  AutoSpaceAiOptions options;
  std::vector<RecordedRequest> last_requests;
};

// Covers how a numbered answer is read. For a split, 1 is the word as typed and the candidates
// start at 2; for segments, the candidates start at 1 and the number after the last, here 4, means
// none is right.
TEST_F(AutoSpaceAi, LocalModelChoiceIsJudgedByVerdictAndMoment) {
  // ขอบคุน splits into common words, so the typed word is offered as 1.
  const V split{V::SplitCandidates{{"ขอบคุณ", "ขอบคุม"}}};
  const V segment{V::SegmentCandidates{{"ก", "ข", "ค"}}};
  const std::string split_kept =
      R"([Quillora] Auto kept: ขอบคุน (choices ["ขอบค\u{e38}ณ", "ขอบค\u{e38}ม"]) ctx="recent words ")" "\n";
  struct Case {
    const char* name;
    const char* word;
    const V& verdict;
    bool after_pause;
    FakeReply reply;
    std::optional<std::string> fixed;
    std::vector<std::string> log;
  };
  // After a pause a split accepts its first candidate and turns down the second; after a Space it
  // accepts both. Segments accept the first two, so 3 is logged and dropped. An answer without a
  // usable number counts as keeping the word, and "2)" is still read as 2.
  const Case cases[] = {
      {"split, the first candidate after a Space", "ขอบคุน", split, false, ollama_answer("2"), "ขอบคุณ", {}},
      {"split, the second candidate after a Space", "ขอบคุน", split, false, ollama_answer("3"), "ขอบคุม", {}},
      {"split, the first candidate after a pause", "ขอบคุน", split, true, ollama_answer("2)"), "ขอบคุณ", {}},
      {"split, the second candidate after a pause", "ขอบคุน", split, true, ollama_answer("3"), std::nullopt,
       {"[Quillora] Auto (pause) kept: ขอบคุน (AI chose ขอบคุม, not choice 1)\n"}},
      {"split, keep as typed", "ขอบคุน", split, false, ollama_answer("1"), std::nullopt, {split_kept}},
      {"split, no number", "ขอบคุน", split, false, ollama_answer("garbage"), std::nullopt, {split_kept}},
      {"split, beyond the options", "ขอบคุน", split, false, ollama_answer("9"), std::nullopt, {split_kept}},
      {"split, error status", "ขอบคุน", split, false, text_reply(500, "boom"), std::nullopt,
       {"[Quillora] Auto Space AI error: Ollama error (500 Internal Server Error): boom\n"}},
      {"split, time-out", "ขอบคุน", split, false, held_reply(), std::nullopt,
       {"[Quillora] Auto Space AI error: Ollama ตอบกลับช้าเกินกำหนด กรุณาลองใหม่อีกครั้ง\n"}},
      {"segment, the second candidate", "ฤๅฤๅ", segment, false, ollama_answer("2"), "ข", {}},
      {"segment, the third candidate", "ฤๅฤๅ", segment, false, ollama_answer("3"), std::nullopt,
       {R"([Quillora] Auto kept: ฤๅฤๅ (AI chose "ค", not in top 2 of ["ก", "ข", "ค"]))" "\n"}},
      {"segment, none is right", "ฤๅฤๅ", segment, false, ollama_answer("4"), std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcome = ask(AiMode::OllamaFast, c.word, c.after_pause, c.verdict, c.reply);
    EXPECT_EQ(outcome.log, c.log);
    // Stops here on a mismatch, since the fix is dereferenced below.
    ASSERT_EQ(outcome.fix.has_value(), c.fixed.has_value());
    if (c.fixed) {
      EXPECT_EQ(*outcome.fix, (FixResult{c.word, *c.fixed, "ollama • qwen2.5:1.5b", 0}));
    }
  }
  // The step leaves the HUD at "fixing"; going back to idle is left to the flow around it, as the
  // last fixture test shows.
  EXPECT_EQ(t.backend.events_named("hud-state").back().payload_json(),
            R"({"status":"fixing","message":"กำลังแก้..."})");
}

// Gemini replies with the chosen word itself instead of a number, so the replies here are texts.
TEST_F(AutoSpaceAi, GeminiChoiceIsTakenAsItComes) {
  const V split{V::SplitCandidates{{"ขอบคุณ", "ขอบคุม"}}};
  const V segment{V::SegmentCandidates{{"ก", "ข", "ค"}}};
  ASSERT_TRUE(keys.store("key-1234"));

  // Not the first candidate, after a pause: the local model's rules do not apply.
  Outcome any = ask(AiMode::GeminiApi, "ขอบคุน", true, split, gemini_answer("ขอบคุม"));
  EXPECT_EQ(any.fix, (FixResult{"ขอบคุน", "ขอบคุม", "gemini • 3.5-flash-lite", 0}));
  EXPECT_TRUE(any.log.empty());

  // The brackets around the answer are dropped before it is compared; what remains is the typed
  // word, so nothing is fixed.
  Outcome unchanged = ask(AiMode::GeminiApi, "ขอบคุน", true, split, gemini_answer("[ขอบคุน]"));
  EXPECT_FALSE(unchanged.fix);
  EXPECT_EQ(unchanged.log.size(), 1u);
  EXPECT_TRUE(unchanged.log[0].starts_with("[Quillora] Auto kept: ขอบคุน (choices ["));

  Outcome refused = ask(AiMode::GeminiApi, "ฤๅฤๅ", false, segment, text_reply(400, R"({"error":{"message":"x"}})"));
  EXPECT_FALSE(refused.fix);
  ASSERT_EQ(refused.log.size(), 1u);
  EXPECT_TRUE(refused.log[0].starts_with("[Quillora] Auto Space AI error: "));

  ASSERT_TRUE(keys.clear());
  // The reply names a candidate, so the missing key alone explains that there is no fix.
  Outcome no_key = ask(AiMode::GeminiApi, "ฤๅฤๅ", false, segment, gemini_answer("ค"));
  EXPECT_FALSE(no_key.fix);
  EXPECT_EQ(no_key.log, std::vector<std::string>{"[Quillora] Auto Space AI error: " + std::string(kMissingKey) + "\n"});
}

// Keep carries the engine's own result. Where it equals the typed word there is nothing to fall
// back on when the model fails; where it differs, as cool does from coool, it becomes the fix.
TEST_F(AutoSpaceAi, DirectFixOfAKeptWord) {
  Outcome fixed = ask(AiMode::OllamaSmart, "reveiw", false, V{V::Keep{"reveiw"}}, ollama_answer("review"));
  EXPECT_EQ(fixed.fix, (FixResult{"reveiw", "review", "ollama • typhoon2.1-gemma3-4b", 0}));
  ASSERT_EQ(last_requests.size(), 1u);
  const Json body = parse_json(last_requests[0].body).value();
  EXPECT_EQ(body["options"]["num_predict"], 48);
  // The last message is the bare word, without the recent text that was passed along.
  EXPECT_EQ(body["messages"].back()["content"], "reveiw");

  Outcome same = ask(AiMode::OllamaFast, "reveiw", false, V{V::Keep{"reveiw"}}, ollama_answer("reveiw"));
  EXPECT_FALSE(same.fix);
  EXPECT_TRUE(same.log.empty());

  // A failure still brings the engine's own fix when it changed the word.
  Outcome failed =
      ask(AiMode::OllamaFast, "coool qzxv", false, V{V::Keep{"cool qzxv"}}, text_reply(500, "boom"));
  // The fix is labelled auto-space rather than with the model's name, because the engine made it.
  // The error is logged all the same.
  EXPECT_EQ(failed.fix, (FixResult{"coool qzxv", "cool qzxv", "auto-space", 2}));
  EXPECT_EQ(failed.log,
            std::vector<std::string>{"[Quillora] Auto Space Ollama error: Ollama error (500 Internal Server Error): boom\n"});

  // No key is stored yet: the key kept by the test above lived in that test's own temporary home.
  Outcome no_key = ask(AiMode::GeminiApi, "qzxv", false, V{V::Keep{"qzxv"}}, gemini_answer("quiz"));
  EXPECT_FALSE(no_key.fix);
  EXPECT_EQ(no_key.log, std::vector<std::string>{"[Quillora] Auto Space Ollama error: " + std::string(kMissingKey) + "\n"});

  ASSERT_TRUE(keys.store("key-1234"));
  Outcome gemini_fixed = ask(AiMode::GeminiApi, "qzxv", false, V{V::Keep{"qzxv"}}, gemini_answer("quiz"));
  EXPECT_EQ(gemini_fixed.fix, (FixResult{"qzxv", "quiz", "gemini • 3.5-flash-lite", 0}));
  // An answer of two lines for a single word is dropped without a log line.
  Outcome implausible = ask(AiMode::GeminiApi, "qzxv", false, V{V::Keep{"qzxv"}}, gemini_answer("quiz\nquiz"));
  EXPECT_FALSE(implausible.fix);
  EXPECT_TRUE(implausible.log.empty());
}

TEST_F(AutoSpaceAi, ContextIsTheLineBeforeTheWordElseTheRecentText) {
  struct Case {
    std::string field;
    std::string context;
  };
  // Blanks after the word are skipped and the word is cut off, which leaves the text before it on
  // the same line. In the last case 120 characters come before the word and the nearest 100 are
  // kept.
  const Case cases[] = {
      {"first line\nสวัสดี ขอบคุน  |", "สวัสดี "},
      {"ขอบคุน|", "recent"},  // first on its line
      {"a\n   ขอบคุน|", "recent"},  // only blanks before it
      {"ขอบคุน abc|", "recent"},  // the text ends with something else
      {std::string(120, 'x') + "ขอบคุน|", std::string(100, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    t.desktop.set_field(c.field);
    EXPECT_EQ(context_before_caret(t.desktop, "recent", "ขอบคุน"), c.context);
  }
  t.desktop.set_accessibility_trusted(false);
  EXPECT_EQ(context_before_caret(t.desktop, "recent", "ขอบคุน"), "recent");
}

// The whole text has to be covered: a rest that is no common word, as in the last case, fails it.
// The repetition mark is accepted even with no word before it.
TEST(SegmentsIntoCommonWords, AcceptsCommonWordsAndRepetitionMarksOnly) {
  EXPECT_TRUE(segments_into_common_words("ขอบคุณ"));
  EXPECT_TRUE(segments_into_common_words("ไปๆ"));
  EXPECT_TRUE(segments_into_common_words("ๆๆ"));
  EXPECT_FALSE(segments_into_common_words("ฅฅฅ"));
  EXPECT_FALSE(segments_into_common_words("ขอบฅ"));
}

TEST(DebugList, EscapesLikeADebugRendering) {
  EXPECT_EQ(debug_list({}), "[]");
  EXPECT_EQ(debug_list({"a\"b\\c", "t\tr\rn\n", "\x01", "ที่"}),
            R"(["a\"b\\c", "t\tr\rn\n", "\u{1}", "ท\u{e35}\u{e48}"])");
}

TEST_F(AutoSpaceAi, APauseRunWhoseAnswerComesAfterAKeyIsDropped) {
  FakeHttpServer ollama;
  TapState state(t.app);
  // A global pointer to a local object, so it is set back to null before this test returns.
  TAP_STATE().store(&state);
  t.app.state().set_settings([&] {
    AppSettings settings;
    settings.ai_mode = AiMode::OllamaFast;
    settings.ollama_url = ollama.url();
    return settings;
  }());
  t.desktop.set_field("ขอบคุน|");
  ollama.reply("POST", "/api/chat", {.status = 200, .headers = {{"Connection", "close"}},
                                     .body = dump_compact(Json{{"message", {{"content", "2"}}}}), .held = true});
  // Taken before the flow starts; the flow compares it with the current number to learn whether a
  // key has come since.
  const std::uint64_t seq = EVENT_SEQ().load();
  options.ollama.choice_timeout = std::chrono::seconds(30);  // the answer waits for the test, not the clock
  DiagCapture diag;
  std::thread run([&] { auto_fix_flow(t.app, "ขอบคุน", "", seq, true, options); });
  // The key must come after the question has gone out, otherwise the flow could stop before asking
  // and the late answer would go untested.
  ASSERT_TRUE(ollama.wait_for_requests(1));
  EXPECT_EQ(AUTO_FIX_IN_FLIGHT().load(), 1);
  // Stands for a key press. It has to come before the release, or the answer could be applied
  // while the number still matches.
  EVENT_SEQ().fetch_add(1);
  ollama.release();
  // From here on the flow has ended, so the checks below see its final state.
  run.join();
  TAP_STATE().store(nullptr);
  // The answer 2 would pick a split's first candidate, which the table above accepts after a
  // pause; here the field stays as typed, with no key posted and nothing logged.
  EXPECT_EQ(t.desktop.field(), "ขอบคุน|");
  EXPECT_TRUE(t.desktop.posted_keys().empty());
  EXPECT_TRUE(diag.lines().empty());
  EXPECT_EQ(t.backend.events_named("hud-state").back().payload_json(), R"({"status":"idle","message":""})");
  // The count goes back to 0 for a dropped run as well.
  EXPECT_EQ(AUTO_FIX_IN_FLIGHT().load(), 0);
}

}  // namespace
}  // namespace quillora::testing
