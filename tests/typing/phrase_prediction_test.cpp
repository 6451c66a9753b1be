/*
 * Checks phrase prediction in two steps: the filter that turns a model's raw answer into an
 * offered phrase, and the path from a typing pause through an HTTP request to the shown
 * suggestion. The fixture points the settings at a fake server; typed_and_paused() records a key
 * and starts the task, and run_after() moves the clock so that the pause can end. The server keeps
 * its requests for the whole test, so later rounds compare against a count taken before them. A
 * prediction is tied to its key's sequence number, and a newer key makes it stale.
 */
#include "typing/phrase_prediction.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/diag_capture.h"
#include "support/fake_http_server.h"
#include "typing/suggestion_fixture.h"

namespace quillora::testing {
namespace {

using std::chrono::milliseconds;

TEST(FilterPhraseOutput, KeepsAShortCleanContinuation) {
  // A space ends a Thai phrase only when enough text stands before it. In "สวัสดี ครับผมชื่อ เอ"
  // the first space follows 6 characters and is kept; the second follows 17 and cuts the phrase
  // there. English runs on past its spaces, up to 40 characters or the end of a sentence.
  const struct {
    const char* name;
    std::string answer;
    std::string prompt;
    // No value means the answer is rejected and nothing is offered, which is not the same as an
    // empty phrase.
    std::optional<std::string> phrase;
  } cases[] = {
      {"a new English word after a letter keeps its space", " is a test", "this", " is a test"},
      {"no space kept after a space", " is a test", "this ", "is a test"},
      {"English goes on past spaces", "and then some more words", "go", "and then some more words"},
      {"blank lines and spaces before a Thai phrase", "\n\n   สวัสดี ครับผมชื่อ เอ", "ก",
       "สวัสดี ครับผมชื่อ"},
      {"a Thai space after the tenth character ends it", "สวัสดีครับผม ชื่อ", "ก", "สวัสดีครับผม"},
      {"50 letters are cut to 40", std::string(50, 'a'), "x", std::string(40, 'a')},
      {"a sentence ends at its full stop", "Yes. And more", "x", "Yes."},
      {"leading full stops go on", "...and so", "x", "...and so"},
      {"a Thai letter ends at ฯ", "กรุงเทพฯ มหานคร", "ที่", "กรุงเทพฯ"},
      {"a Thai prompt answered in English", "hello there", "สวัสดี", std::nullopt},
      {"an English prompt answered in Thai", "ครับ", "hello", "ครับ"},
      {"only the prompt's last words again", "see you", "well, see you", std::nullopt},
      {"nothing but blank lines", "\n \n\t", "x", std::nullopt},
      {"the second line is not looked at", "\nfirst\nsecond", "x", "first"},
      {"a control character inside", "go\ton", "x", std::nullopt},
      {"an escape inside", "go\x1b[A", "x", std::nullopt},
      {"a format character inside", "go\u200bon", "x", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(filter_phrase_output(c.answer, c.prompt), c.phrase) << c.name;
}

// Compared as text, so the order of the keys and the form of the numbers count too. The prompt is
// what typed_and_paused() leaves before the caret.
constexpr const char* kRequestBody =
    R"({"model":"qwen2.5:1.5b","prompt":"see you tomor","raw":true,"stream":false,"keep_alive":"5m",)"
    R"("options":{"temperature":0.0,"num_predict":16}})";

class PhrasePrediction : public SuggestionFixture {
 protected:
  PhrasePrediction() {
    settings.ai_mode = AiMode::OllamaFast;
    // The address ends in a slash, yet the requests are expected at "/api/generate": joining the
    // two must not double the slash.
    settings.ollama_url = server.url("/");
    // The task works from the application's state, so a change to the fixture's own copy has no
    // effect until it is set here.
    t.app.state().set_settings(settings);
    options.phrase_timeout = std::chrono::seconds(60);
  }

  // A held answer is kept back until server.release(), which lets a test act while the request is
  // under way. The body goes through the JSON writer, so line breaks in the response are escaped.
  void answers(std::string response, bool held = false) {
    Json body = Json::object();
    body["response"] = std::move(response);
    server.reply("POST", "/api/generate", {.body = dump_compact(body), .held = held});
  }
  // A key that leaves "see you tomor" before the caret, and its prediction.
  std::uint64_t typed_and_paused() {
    // The key comes first, because the task needs its sequence number to tell later whether
    // another key has followed. The two recent words are what a prompt falls back on when the
    // field shows no text before the caret.
    const std::uint64_t seq = key("tomor", "see you ");
    (void)state.push_recent_text("see");
    (void)state.push_recent_text("you");
    ghost_text_task(t.app, seq, FIX_GENERATION().load(), options);
    return seq;
  }
  void run_after(Duration d) {
    t.clock.advance(d);
    t.runtime.run_until_idle();
  }
  std::vector<std::string> bodies() const {
    std::vector<std::string> out;
    for (const RecordedRequest& r : server.requests()) out.push_back(r.path + " " + r.body);
    return out;
  }

  FakeHttpServer server;
  AppSettings settings;
  OllamaOptions options;
};

TEST_F(PhrasePrediction, AfterAPauseTheModelContinuesTheTextBeforeTheCaret) {
  answers("row at noon\nand more");
  const std::uint64_t seq = typed_and_paused();
  // One millisecond short of the pause nothing has been asked; the next one sends the request. The
  // two steps pin the pause from both sides.
  run_after(kPhrasePause - milliseconds(1));
  EXPECT_TRUE(server.requests().empty());
  run_after(milliseconds(1));
  EXPECT_EQ(bodies(), std::vector<std::string>{std::string("/api/generate ") + kRequestBody});
  // The second line of the answer is dropped. "typed" is the word's last letter, "r", which the
  // phrase carries on from: "tomor" and "row at noon" join without a space.
  EXPECT_EQ(shows(), std::vector<std::string>{R"({"seq":)" + std::to_string(seq) + R"(,"kind":"phrase","typed":"r",)" +
                                              R"("insert":"row at noon","options":["row at noon"]})"});
  EXPECT_EQ(snapshot_suggestion_state()->insert, "row at noon");
  // The anchor is the last character of the prompt.
  EXPECT_EQ(SUGGEST_PLACEMENT().snapshot().anchor, (LogicalRect{100 + 12 * SimDesktop::kUnitWidth, 200, 8, 24}));
}

TEST_F(PhrasePrediction, WithoutTextBeforeTheCaretTheRecentTextAndTheWordArePrompted) {
  answers("row");
  (void)typed_and_paused();
  // Emptied after the task has started but before the pause ends. The prompt is therefore put
  // together from "see", "you" and the word "tomor", and the request is the same as with a
  // readable field.
  t.desktop.set_field("|");
  run_after(kPhrasePause);
  EXPECT_EQ(bodies(), std::vector<std::string>{std::string("/api/generate ") + kRequestBody});
  EXPECT_EQ(SUGGEST_PLACEMENT().snapshot().kind, SuggestPlacement::Kind::Estimated);
  EXPECT_EQ(shows().size(), 1u);
}

TEST_F(PhrasePrediction, ThePillDrawsTheWordsLastCharacterWithItsMarks) {
  // A base letter is shown with the marks that belong to it, since a mark drawn alone would look
  // broken: "น้ำ" is three characters but one unit and stays whole. In the last row there is no
  // base, so the mark stands by itself.
  const struct {
    const char* word;
    const char* typed;
  } cases[] = {{"กิน", "น"}, {"น้ำ", "น้ำ"}, {"ที่", "ที่"}, {"่", "่"}};
  answers("ข้าวเย็น");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    const std::uint64_t seq = key(c.word, "ไป");
    ghost_text_task(t.app, seq, FIX_GENERATION().load(), options);
    run_after(kPhrasePause);
    // The next line reads the last element, which must exist.
    ASSERT_FALSE(shows().empty());
    EXPECT_EQ(parse_json(shows().back())->at("typed"), c.typed);
    (void)hide_suggestion(t.app, seq);
  }
}

TEST_F(PhrasePrediction, TypingWithoutAPauseAsksNothingUntilTheLastKeysPause) {
  answers("row");
  (void)typed_and_paused();
  run_after(kPhrasePause / 2);
  const std::uint64_t last = key("tomorr", "see you ");
  ghost_text_task(t.app, last, FIX_GENERATION().load(), options);
  // A full pause since the first key but half a pause since the second: the first task wakes,
  // finds a newer key and asks nothing.
  run_after(kPhrasePause / 2);
  EXPECT_TRUE(server.requests().empty());
  run_after(kPhrasePause / 2 - milliseconds(1));
  EXPECT_TRUE(server.requests().empty());
  // Now the second key has had its full pause, and the two keys together cost one request.
  run_after(milliseconds(1));
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(PhrasePrediction, WhoIsAskedAndWhenNot) {
  struct Case {
    const char* name;
    AiMode mode;
    std::string url;
    // Where a model is given, exactly one request must name it.
    std::optional<std::string> model;  // none: no request
  };
  // High names its own model although "my-model" is configured, while Max takes the configured
  // one. An empty address stands for the fake server.
  const Case cases[] = {
      {"High", AiMode::OllamaSmart, "", "scb10x/typhoon2.1-gemma3-4b"},
      {"Max: the configured model, still the local server", AiMode::GeminiApi, "", "my-model"},
      {"Low", AiMode::OfflineOnly, "", std::nullopt},
      {"a server on another machine", AiMode::OllamaFast, "http://models.example:11434", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answers("row");
    settings.ai_mode = c.mode;
    settings.ollama_model = "my-model";
    settings.ollama_url = c.url.empty() ? server.url() : c.url;
    t.app.state().set_settings(settings);
    // The server's list grows from case to case, so each is judged by what it adds.
    const std::size_t before = server.requests().size();
    (void)typed_and_paused();
    run_after(kPhrasePause);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), before + (c.model ? 1 : 0));
    if (c.model) {
      EXPECT_EQ(parse_json(requests.back().body)->at("model"), *c.model);
    }
  }
}

TEST_F(PhrasePrediction, NothingIsAskedInAFieldWithoutTextOrInATerminal) {
  answers("row");
  // An empty field that can be read falls back on the recent words; these two kinds of field must
  // not, although the same words are in the buffer.
  for (const SimAxMode mode : {SimAxMode::NoText, SimAxMode::Terminal}) {
    t.desktop.open_app(mode);
    (void)typed_and_paused();
    run_after(kPhrasePause);
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(shows().empty());
}

TEST_F(PhrasePrediction, NothingIsAskedWhileTheKeysCompletionsAreOnOffer) {
  answers("row");
  const std::uint64_t seq = typed_and_paused();
  // Completions under the same sequence number are already on show when the pause ends. The phrase
  // gives way to them, so no request is spent.
  show_suggestion(t.app, {.word = "tomor",
                          .seq = seq,
                          .generation = FIX_GENERATION().load(),
                          .is_phrase = false,
                          .typed = "tomor",
                          .options = {"row"},
                          .anchor = AnchorBounds{}});
  run_after(kPhrasePause);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(PhrasePrediction, AKeyWhileTheAnswerIsHeldShowsNothing) {
  for (const bool key_meanwhile : {false, true}) {
    SCOPED_TRACE(key_meanwhile ? "a key came" : "no key came");
    answers("row at noon", /*held=*/true);
    const std::size_t before = server.requests().size();
    (void)typed_and_paused();
    // The held answer blocks the runtime, so it runs on its own thread while this one waits for
    // the request, acts and then releases the answer.
    std::thread runner([&] { run_after(kPhrasePause); });
    ASSERT_TRUE(server.wait_for_requests(before + 1));
    // Raised after the request has arrived and before the answer is let go, so it is the check
    // after the answer that must notice the key.
    if (key_meanwhile) EVENT_SEQ().fetch_add(1);
    server.release();
    runner.join();
    EXPECT_EQ(SUGGESTION_VISIBLE().load(), !key_meanwhile);
    (void)hide_suggestion(t.app, std::numeric_limits<std::uint64_t>::max());
  }
  EXPECT_EQ(shows().size(), 1u);
}

TEST_F(PhrasePrediction, AFailedRequestWarmsTheModelUpAtMostOncePerKeepWarmInterval) {
  server.reply("POST", "/api/generate", {.status = 500});
  DiagCapture diag;
  // A warm-up is recognised by having no "prompt": it names the model to load and asks for no
  // text.
  const auto warm_ups = [this] {
    std::size_t n = 0;
    for (const RecordedRequest& r : server.requests()) n += parse_json(r.body)->contains("prompt") ? 0 : 1;
    return n;
  };
  (void)typed_and_paused();
  run_after(kPhrasePause);
  EXPECT_EQ(bodies().back(), R"(/api/generate {"keep_alive":"30m","model":"qwen2.5:1.5b"})");
  EXPECT_EQ(warm_ups(), 1u);

  // A server that keeps failing gets no warm-up for each pause.
  (void)typed_and_paused();
  run_after(kPhrasePause);
  // Two failed predictions and one warm-up. The second failure falls inside the interval and adds
  // no warm-up of its own.
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(warm_ups(), 1u);

  t.clock.advance(kKeepWarmInterval);
  (void)typed_and_paused();
  run_after(kPhrasePause);
  EXPECT_EQ(warm_ups(), 2u);

  // The typing tap's keep-warm takes the same turn.
  t.clock.advance(kKeepWarmInterval);
  // The turn is counted in seconds, hence the division. Taking it here uses up the new interval,
  // so the failure that follows finds none left and the count stays at two.
  ASSERT_TRUE(take_warm_up_turn(t.clock.wall_ms_since_1970() / 1000));
  (void)typed_and_paused();
  run_after(kPhrasePause);
  EXPECT_EQ(warm_ups(), 2u);
  EXPECT_TRUE(shows().empty());
  EXPECT_EQ(diag.lines(), std::vector<std::string>{}) << "a failed prediction is not reported";
}

}  // namespace
}  // namespace quillora::testing
