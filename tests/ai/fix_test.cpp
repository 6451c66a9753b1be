#include "ai/fix.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "ai/prompts.h"
#include "base/json.h"
#include "corrector/layout.h"
#include "support/diag_capture.h"
#include "support/fake_http_server.h"
#include "support/temp_home.h"

namespace quillora {

// Readable results in failure messages.
inline void PrintTo(const FixResult& result, std::ostream* out) {
  *out << "{" << result.original << " -> " << result.fixed << ", " << result.engine << ", " << result.latency_ms
       << " ms}";
}

namespace {

using namespace std::chrono_literals;
using testing::FakeHttpServer;
using testing::FakeReply;
using testing::TempHome;

constexpr std::string_view kNothing = "ไม่มีข้อความสำหรับแก้ไข";
constexpr std::string_view kOllamaUnreachable =
    "เชื่อมต่อ Ollama ไม่ได้ — กรุณาเปิดแอป/เซอร์วิส Ollama ก่อน หรือสลับไปโหมด Offline";
constexpr std::string_view kGeminiKeyMissing = "ยังไม่ได้ใส่ Gemini API Key — ตั้งค่าได้ที่แท็บ 'ตั้งค่า AI' ระดับ Max";
// Left alone by the offline fixes, and not a word the engine knows.
constexpr std::string_view kUnknownTypo = "ขอบคุณมาห";
constexpr std::string_view kItsFix = "ขอบคุณมาก";

// Each reading is 250 ms after the one before, so a fix lasts 250 ms.
class SteppingClock final : public Clock {
 public:
  TimePoint now() const override { return TimePoint{} + readings_.fetch_add(1) * 250ms; }
  std::int64_t wall_ms() const override { return 0; }
  void sleep_for(Duration) override {}

 private:
  mutable std::atomic<int> readings_{0};
};

// Shared clients pool their connections; replies close theirs so that the
// fake servers can shut down.
FakeReply closing(int status, std::string body) {
  return {.status = status, .headers = {{"Connection", "close"}}, .body = std::move(body)};
}

FakeReply ollama_answer(std::string_view text) {
  return closing(200, R"({"message":{"role":"assistant","content":)" + dump_compact(Json(text)) + "}}");
}

FakeReply gemini_answer(std::string_view text) {
  return closing(200, R"({"candidates":[{"content":{"parts":[{"text":)" + dump_compact(Json(text)) + "}]}}]}");
}

std::string gemini_path(std::string_view model) { return "/v1beta/models/" + std::string(model) + ":generateContent"; }

Json body_of(const testing::RecordedRequest& request) { return parse_json(request.body).value_or(Json()); }

class FixTextDispatch : public ::testing::Test {
 protected:
  SettingsSnapshot at(AiMode mode) const {
    SettingsSnapshot settings;
    settings.ai_mode = mode;
    settings.ollama_url = local.url("/");
    return settings;
  }

  std::expected<FixResult, std::string> fix(std::string_view text, const SettingsSnapshot& settings,
                                            bool layout_only = false) {
    return fix_text_dispatch(text, layout_only, settings,
                             {.clock = clock,
                              .keys = keys,
                              .memory = memory,
                              .options = {.gemini_timeout = 10s, .gemini = {.base_url = gemini.url()}}});
  }

  PersonalTypos remembered() { return memory.lock().typos(); }

  TempHome home;
  SteppingClock clock;
  GeminiKeyStore keys{home.data_folder()};
  TypoMemory memory{home.data_folder()};
  FakeHttpServer local;
  FakeHttpServer gemini;
  testing::DiagCapture diag;
};

TEST_F(FixTextDispatch, BlankTextIsRefusedAtEveryLevelWithoutARequest) {
  ASSERT_TRUE(keys.store("key").has_value());
  for (const AiMode mode : {AiMode::OfflineOnly, AiMode::OllamaFast, AiMode::OllamaSmart, AiMode::GeminiApi}) {
    for (const bool layout_only : {false, true}) {
      EXPECT_EQ(fix(" \n\t \n", at(mode), layout_only).error(), kNothing);
    }
  }
  EXPECT_EQ(fix("", at(AiMode::OfflineOnly)).error(), kNothing);
  EXPECT_TRUE(local.requests().empty());
  EXPECT_TRUE(gemini.requests().empty());
}

TEST_F(FixTextDispatch, LayoutOnlyConvertsTowardsEnglishOnlyWhenThaiLettersOutnumberLatinOnes) {
  const struct {
    const char* text;
    bool to_english;
  } rows[] = {
      {"l;ylfu;", false},         // Latin letters and a semicolon, which counts for neither
      {"กขab", false},            // a tie goes towards Thai
      {"2024", false},            // neither
      {"กขคab", true},
      {"  l;ylfu\n", false},      // surrounding white space stays
      {"\tแฟกะ ฟะ ษหห\n", true},
  };
  for (const auto& row : rows) {
    // The level does not matter: no model is asked.
    const auto result = fix(row.text, at(AiMode::OllamaSmart), true);
    ASSERT_TRUE(result.has_value()) << row.text;
    EXPECT_EQ(result->fixed, row.to_english ? map_th_to_en(row.text) : map_en_to_th(row.text)) << row.text;
    EXPECT_EQ(result->engine, "layout");
    EXPECT_EQ(result->original, row.text);
  }
  EXPECT_EQ(fix("  l;ylfu\n", at(AiMode::OfflineOnly), true)->fixed, "  สวัสดี\n");
  EXPECT_TRUE(local.requests().empty());
  EXPECT_TRUE(remembered().empty());
}

TEST_F(FixTextDispatch, OfflineLevelNamesWhetherALayoutWasConverted) {
  EXPECT_EQ(fix(" l;ylfu กินข่าว ", at(AiMode::OfflineOnly)),
            (FixResult{.original = " l;ylfu กินข่าว ", .fixed = " สวัสดี กินข้าว ", .engine = "layout+offline",
                       .latency_ms = 250}));
  EXPECT_EQ(fix("สวัสดีคยบ", at(AiMode::OfflineOnly))->engine, "offline");
  EXPECT_EQ(fix("สวัสดีคยบ", at(AiMode::OfflineOnly))->fixed, "สวัสดีครับ");
  // Unchanged text is still the offline result.
  EXPECT_EQ(fix(kUnknownTypo, at(AiMode::OfflineOnly))->fixed, kUnknownTypo);
}

TEST_F(FixTextDispatch, RememberedTyposComeFirst) {
  {
    auto locked = memory.lock();
    locked.typos()["ขอบคุณมาห"] = PersonalTypoEntry{.fixed = "ขอบใจ", .count = 1};
  }
  EXPECT_EQ(fix("ขอบคุณมาห นะ", at(AiMode::OfflineOnly))->fixed, "ขอบใจ นะ");
}

TEST_F(FixTextDispatch, LocalModelGetsTheOfflineResultAndATokenBudgetByLength) {
  const struct {
    std::size_t chars;
    int num_predict;
  } rows[] = {{11, 48}, {12, 48}, {13, 50}, {179, 382}, {180, 384}, {500, 384}};
  local.reply("POST", "/api/chat", ollama_answer("ok"));
  for (const auto& row : rows) {
    const std::string text(row.chars, '7');
    ASSERT_TRUE(fix(text, at(AiMode::OllamaFast)).has_value());
    const Json body = body_of(local.requests().back());
    EXPECT_EQ(body["options"]["num_predict"], row.num_predict) << row.chars;
    EXPECT_EQ(body["messages"].back()["content"], text);
  }
  // Characters, not bytes; and the text as the offline fixes left it.
  ASSERT_TRUE(fix("กินข่าว", at(AiMode::OllamaFast)).has_value());
  const Json body = body_of(local.requests().back());
  EXPECT_EQ(body["messages"].back()["content"], "กินข้าว");
  EXPECT_EQ(body["options"]["num_predict"], 48);
}

TEST_F(FixTextDispatch, LocalModelLabelsAndPromptFollowTheSettings) {
  local.reply("POST", "/api/chat", ollama_answer("ok"));
  SettingsSnapshot fast = at(AiMode::OllamaFast);
  fast.ollama_model = "something-else";
  EXPECT_EQ(fix("x y", fast)->engine, "ollama • qwen2.5:1.5b");
  Json body = body_of(local.requests().back());
  EXPECT_EQ(body["model"], "qwen2.5:1.5b");
  EXPECT_EQ(body["messages"][0]["content"], fix_prompt_set(false).system);
  EXPECT_EQ(body["messages"].size(), 28u);

  SettingsSnapshot smart = at(AiMode::OllamaSmart);
  smart.preserve_chat_slang = true;
  EXPECT_EQ(fix("x y", smart)->engine, "ollama • typhoon2.1-gemma3-4b");
  body = body_of(local.requests().back());
  EXPECT_EQ(body["model"], "scb10x/typhoon2.1-gemma3-4b");
  EXPECT_EQ(body["messages"][0]["content"], fix_prompt_set(true).system);
}

TEST_F(FixTextDispatch, AModelAnswerIsTheFixAndTeachesTheMemory) {
  local.reply("POST", "/api/chat", ollama_answer(kItsFix));
  const std::string submitted = "  " + std::string(kUnknownTypo) + "\n";
  EXPECT_EQ(fix(submitted, at(AiMode::OllamaFast)),
            (FixResult{.original = submitted, .fixed = std::string(kItsFix), .engine = "ollama • qwen2.5:1.5b",
                       .latency_ms = 250}));
  EXPECT_EQ(remembered(), (PersonalTypos{{std::string(kUnknownTypo), {.fixed = std::string(kItsFix), .count = 1}}}));
  // Next time the offline fix knows it.
  EXPECT_EQ(fix(kUnknownTypo, at(AiMode::OfflineOnly))->fixed, kItsFix);
}

TEST_F(FixTextDispatch, AModelFailureIsTheAnswerAndNothingIsLearned) {
  SettingsSnapshot settings = at(AiMode::OllamaFast);
  {
    FakeHttpServer gone;
    settings.ollama_url = gone.url();
  }
  EXPECT_EQ(fix(kUnknownTypo, settings).error(), kOllamaUnreachable);

  local.reply("POST", "/api/chat", closing(500, "boom"));
  EXPECT_EQ(fix(kUnknownTypo, at(AiMode::OllamaSmart)).error(), "Ollama error (500 Internal Server Error): boom");
  EXPECT_TRUE(remembered().empty());
}

TEST_F(FixTextDispatch, GeminiWithoutAKeyFailsWithoutARequest) {
  EXPECT_EQ(fix("abc", at(AiMode::GeminiApi)).error(), kGeminiKeyMissing);
  EXPECT_TRUE(gemini.requests().empty());
}

TEST_F(FixTextDispatch, GeminiAnswersAreLabelledByTheModelThatAnswered) {
  ASSERT_TRUE(keys.store("my-key").has_value());
  gemini.reply("POST", gemini_path("gemini-3.5-flash-lite"), gemini_answer(kItsFix));

  SettingsSnapshot settings = at(AiMode::GeminiApi);
  settings.gemini_model = "";
  EXPECT_EQ(fix(kUnknownTypo, settings),
            (FixResult{.original = std::string(kUnknownTypo), .fixed = std::string(kItsFix),
                       .engine = "gemini • 3.5-flash-lite", .latency_ms = 250}));
  const auto request = gemini.requests().back();
  EXPECT_EQ(*request.header("x-goog-api-key"), "my-key");
  const Json body = body_of(request);
  EXPECT_EQ(body["systemInstruction"]["parts"][0]["text"], fix_prompt_set(false).system);
  EXPECT_EQ(body["contents"].back()["parts"][0]["text"], kUnknownTypo);
  EXPECT_EQ(remembered().at(std::string(kUnknownTypo)).fixed, kItsFix);

  // The configured model is asked first; a busy server moves on to the other.
  settings.gemini_model = "gemini-3.6-flash";
  gemini.reply("POST", gemini_path("gemini-3.6-flash"), gemini_answer("3.6 says"));
  gemini.reply("POST", gemini_path("gemini-3.6-flash"), closing(503, ""));
  EXPECT_EQ(fix("abc", settings)->engine, "gemini • 3.6-flash");
  const auto fallback = fix("abc", settings);
  EXPECT_EQ(fallback->engine, "gemini • 3.5-flash-lite (fallback)");
  EXPECT_EQ(fallback->fixed, kItsFix);

  settings.gemini_model = "gemini-2.5-flash";
  EXPECT_EQ(fix("abc", settings)->engine, "gemini • 3.5-flash-lite (fallback)");
}

TEST_F(FixTextDispatch, GeminiSlangSettingPicksThePrompt) {
  ASSERT_TRUE(keys.store("my-key").has_value());
  gemini.reply("POST", gemini_path("gemini-3.5-flash-lite"), gemini_answer("ok"));
  SettingsSnapshot settings = at(AiMode::GeminiApi);
  settings.preserve_chat_slang = true;
  const auto r = fix("abc", settings);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(body_of(gemini.requests().back())["systemInstruction"]["parts"][0]["text"], fix_prompt_set(true).system);
}

TEST(ShortModelName, Table) {
  const struct {
    const char* model;
    const char* short_name;
  } rows[] = {
      {"scb10x/typhoon2.1-gemma3-4b", "typhoon2.1-gemma3-4b"},
      {"qwen2.5:1.5b", "qwen2.5:1.5b"},
      {"llama3:latest", "llama3"},
      {"a/b/ c:latest ", "c"},
      {":latest", ""},
      {"gemini-3.5-flash-lite", "3.5-flash-lite"},
      {"gemini-", ""},
      {"models/gemini-x:latest", "x"},
      {"Gemini-3", "Gemini-3"},
      {"x:LATEST", "x:LATEST"},
  };
  for (const auto& row : rows) EXPECT_EQ(short_model_name(row.model), row.short_name) << row.model;
}

TEST(GeminiEngineLabel, OnlyThePrimaryModelIsNoFallback) {
  EXPECT_EQ(gemini_engine_label("gemini-3.5-flash-lite"), "gemini • 3.5-flash-lite");
  EXPECT_EQ(gemini_engine_label("gemini-3.6-flash"), "gemini • 3.6-flash (fallback)");
  EXPECT_EQ(gemini_engine_label(" gemini-3.5-flash-lite"), "gemini • 3.5-flash-lite (fallback)");
}

}  // namespace
}  // namespace quillora
