/*
 * Runs the JSON writers, the two response parsers and the pull progress stream on literal input
 * and compares whole results. Most stream tests go through run_pull, which feeds a list of pieces
 * in order, collects the events from the callback and calls finish unless a piece failed; progress
 * and kDone build the events to expect. The rate test drives the stream directly, because it needs
 * a ManualClock and checks between the calls. Input lines come mostly from record, whose closing
 * line feed matters: the stream reads a record only once its line has ended.
 */
#include "ai/model_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillora {
namespace {

// The full text is compared, so a renamed, added or moved key fails here. A missing error is
// written as null and not left out.
TEST(ModelServerJson, StatusAndProgressKeepTheirKeyOrder) {
  EXPECT_EQ(dump_compact(to_json(OllamaStatus{.installed = true, .running = true, .models = {"a", "b:1b"}})),
            R"({"installed":true,"running":true,"models":["a","b:1b"],"error":null})");
  EXPECT_EQ(dump_compact(to_json(OllamaStatus{.error = "HTTP 404 Not Found"})),
            R"({"installed":false,"running":false,"models":[],"error":"HTTP 404 Not Found"})");
  // percent is a float and is written with the fewest digits that give the same float back,
  // 33.333332. Widened to double first, it would come out with more digits.
  EXPECT_EQ(dump_compact(to_json(PullProgress{.model = "m", .status = "pulling", .completed = 1, .total = 3,
                                              .percent = 100.0f / 3.0f})),
            R"({"model":"m","status":"pulling","completed":1,"total":3,"percent":33.333332,"done":false})");
}

TEST(ModelServerWire, PullChunkForms) {
  struct Case {
    std::string line;
    // When false, the fields below are not looked at, so rejected rows leave them at their
    // defaults.
    bool parses;
    std::optional<std::string> status = {};
    std::optional<std::uint64_t> completed = {};
    std::optional<std::uint64_t> total = {};
    std::optional<std::string> error = {};
  };
  // A chunk may be an object or an array of exactly four values in the order status, completed,
  // total, error; three or five values are rejected. In an object, null means the same as an
  // absent key, but an empty error text stays present and differs from no error. Counts must be
  // whole and not negative, and a number in quotes is not converted.
  const std::vector<Case> cases = {
      {R"({"status":"pulling","completed":5,"total":10,"digest":"x"})", true, "pulling", 5, 10, {}},
      {R"({"status":null,"completed":null})", true, {}, {}, {}, {}},
      {R"({})", true, {}, {}, {}, {}},
      {R"({"error":""})", true, {}, {}, {}, ""},
      {R"(["s",1,2,null])", true, "s", 1, 2, {}},
      {R"(["s",1,2])", false},
      {R"(["s",1,2,null,5])", false},
      {R"({"completed":-1})", false},
      {R"({"completed":1.5})", false},
      {R"({"total":"10"})", false},
      {R"({"status":7})", false},
      {R"({"error":{"text":"x"}})", false},
      {R"("pulling")", false},
      {R"({"status":"pulling")", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto chunk = parse_pull_chunk(c.line);
    // Fatal, so a row that was expected to be rejected but parsed stops here and its default
    // fields are not compared.
    ASSERT_EQ(chunk.has_value(), c.parses);
    if (!chunk) continue;
    EXPECT_EQ(chunk->status, c.status);
    EXPECT_EQ(chunk->completed, c.completed);
    EXPECT_EQ(chunk->total, c.total);
    EXPECT_EQ(chunk->error, c.error);
  }
}

// An absent or null model list gives an empty result, while a list of the wrong type is a failure.
// One entry without a usable name fails the whole response; the good entry beside it is not
// returned.
TEST(ModelServerWire, TagsResponseForms) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(parse_tags_response(R"({"models":[{"name":"a","size":1},{"name":"b"}]})"), (Names{"a", "b"}));
  EXPECT_EQ(parse_tags_response(R"({"other":1})"), Names{});
  EXPECT_EQ(parse_tags_response(R"({"models":null})"), Names{});
  // The positional form: the outer array is the response, its single value is the model list, and
  // an entry may be an array or an object, even mixed in one list.
  EXPECT_EQ(parse_tags_response(R"([[["a"],{"name":"b"}]])"), (Names{"a", "b"}));
  for (const char* bad : {R"({"models":[{"name":"a"},{"size":1}]})", R"({"models":[{"name":null}]})",
                          R"({"models":{}})", R"([])", R"("x")", "not json", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(parse_tags_response(bad), std::unexpected(std::string("error decoding response body")));
  }
}

// Feeds pieces and records the events, then ends the body unless a piece failed.
struct PullRun {
  std::vector<PullProgress> events;
  // Empty when finish was reached; otherwise the text of the feed that failed.
  std::optional<std::string> error;
};

PullRun run_pull(const std::vector<std::string>& pieces) {
  PullRun run;
  // The callback writes into run by reference, so run is declared first and outlives the stream.
  // No clock is given here, so lists for this helper should stay within the burst of eight events
  // that the rate test below shows.
  PullProgressStream stream("m", [&](const PullProgress& p) { run.events.push_back(p); });
  for (const auto& piece : pieces) {
    if (auto fed = stream.feed(piece); !fed) {
      run.error = fed.error();
      // Leaves without finish, so a failed run holds just the events sent before the failure and
      // no closing one.
      return run;
    }
  }
  stream.finish();
  return run;
}

// done keeps its default, so this builds events from before the end; the closing event is kDone.
PullProgress progress(std::string status, std::uint64_t completed, std::uint64_t total, float percent) {
  return {.model = "m", .status = std::move(status), .completed = completed, .total = total, .percent = percent};
}

// The closing event has fixed numbers: 100 of 100 even where the records gave no total or another
// one.
const PullProgress kDone{.model = "m", .status = "success", .completed = 100, .total = 100, .percent = 100,
                         .done = true};

// The status is pasted in without escaping, so callers must not pass quotes or backslashes.
std::string record(std::string_view status, std::uint64_t completed, std::uint64_t total) {
  return R"({"status":")" + std::string(status) + R"(","completed":)" + std::to_string(completed) +
         R"(,"total":)" + std::to_string(total) + "}\n";
}

// A new status earns an event at once, hence 100,000. After that, growth counts from the last
// event: 300,000 is 200,000 further and stays silent, 400,000 is 300,000 further and is sent,
// 500,000 is again too close. Reaching the total also earns an event.
TEST(PullProgressStream, EventsAreThrottledByStatusStepAndCompletion) {
  std::vector<std::string> pieces = {"{\"status\":\"pulling manifest\"}\n"};
  for (std::uint64_t done : {100'000, 200'000, 300'000, 400'000, 500'000, 1'000'000}) {
    pieces.push_back(record("pulling abc", done, 1'000'000));
  }
  // The same status again after completion: no growth, but the layer is still complete.
  pieces.push_back(record("pulling abc", 1'000'000, 1'000'000));
  const auto run = run_pull(pieces);
  EXPECT_FALSE(run.error);
  EXPECT_EQ(run.events, (std::vector<PullProgress>{
                            progress("pulling manifest", 0, 0, 0),
                            progress("pulling abc", 100'000, 1'000'000, 10),
                            progress("pulling abc", 400'000, 1'000'000, 40),
                            progress("pulling abc", 1'000'000, 1'000'000, 100),
                            progress("pulling abc", 1'000'000, 1'000'000, 100),
                            kDone,
                        }));
}

TEST(PullProgressStream, PastABurstEventsFollowTheRateAndOnlyTheNewestWaits) {
  ManualClock clock;
  std::vector<std::uint64_t> sent;  // the `completed` of each event
  // The closing event has completed = 100, so it is recorded as 999, a number no fed line uses.
  PullProgressStream stream("m", [&](const PullProgress& p) { sent.push_back(p.done ? 999 : p.completed); }, clock);
  // Every line another status: each one is worth an event.
  const auto line = [](std::uint64_t n) { return record(n % 2 ? "a" : "b", n, 1000); };
  // The clock stands still, so eight events go out and the twelve lines from 8 to 19 must wait.
  // Just the newest is kept: 19 is itself replaced by 20 below, which is why 8 to 19 are missing
  // from the final list.
  for (std::uint64_t n = 0; n < 20; ++n) ASSERT_TRUE(stream.feed(line(n)));
  EXPECT_EQ(sent, (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6, 7})) << "the burst";
  clock.advance(std::chrono::milliseconds(250));
  ASSERT_TRUE(stream.feed(line(20)));
  EXPECT_EQ(sent.back(), 20u) << "one a quarter second later";
  ASSERT_TRUE(stream.feed(line(21)));
  clock.advance(std::chrono::milliseconds(250));
  ASSERT_TRUE(stream.feed(R"({"status":"a","completed":21,"total":1000})" "\n"));  // no event of its own
  EXPECT_EQ(sent.back(), 21u) << "the waiting one goes with the next line once the rate allows";
  // No time has passed since 21 was sent, so 22 is held until finish sends it ahead of the closing
  // event.
  ASSERT_TRUE(stream.feed(line(22)));
  stream.finish();
  EXPECT_EQ(sent, (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6, 7, 20, 21, 22, 999}))
      << "the last state goes before the end, whatever the rate";
}

// The counts are unsigned: a plain 10 - 300,000 would wrap to a huge growth and send a false
// event. The last record is 562,144 - 300,000 = 262,144 past the last event, which is enough to be
// sent.
TEST(PullProgressStream, StepCountsFromTheLastEventAndShrinkingCountsAsNoGrowth) {
  const auto run = run_pull({record("s", 300'000, 0), record("s", 10, 0), record("s", 262'143, 0),
                             record("s", 562'144, 0)});
  EXPECT_EQ(run.events, (std::vector<PullProgress>{progress("s", 300'000, 0, 0), progress("s", 562'144, 0, 0), kDone}));
}

// A missing or zero total gives 0 percent instead of a division by zero, and 150 of 100 is held at
// 100. Each record has its own status, so the small counts still earn events.
TEST(PullProgressStream, PercentForMissingZeroAndExceededTotals) {
  const auto run = run_pull({"{\"status\":\"a\",\"completed\":5}\n", record("b", 5, 0), record("c", 150, 100),
                             record("d", 1, 3)});
  EXPECT_EQ(run.events, (std::vector<PullProgress>{progress("a", 5, 0, 0), progress("b", 5, 0, 0),
                                                   progress("c", 150, 100, 100),
                                                   progress("d", 1, 3, static_cast<float>(100.0 / 3.0)), kDone}));
}

TEST(PullProgressStream, PieceBoundariesDoNotChangeTheEvents) {
  // The blank line with a carriage return and the garbage line must be passed over without an
  // event and without an error.
  const std::string body = record("pulling manifest", 0, 0) + "\n  \r\n" + "garbage\n" + record("pulling x", 1, 2) +
                           record("verifying", 0, 0);
  const auto expected = run_pull({record("pulling manifest", 0, 0), record("pulling x", 1, 2),
                                  record("verifying", 0, 0)});
  // Three statuses and the closing event. Without this check, runs that lost events in the same
  // way would still agree.
  ASSERT_EQ(expected.events.size(), 4u);
  EXPECT_EQ(run_pull({body}).events, expected.events);
  // Splits the body at each inner position, so a cut falls inside keys, numbers and the line end
  // too; both parts are non-empty.
  for (std::size_t cut = 1; cut < body.size(); ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(run_pull({body.substr(0, cut), body.substr(cut)}).events, expected.events);
  }
  std::vector<std::string> bytes;
  for (char c : body) bytes.emplace_back(1, c);
  EXPECT_EQ(run_pull(bytes).events, expected.events);
}

TEST(PullProgressStream, ACharacterSplitBetweenPiecesStaysWhole) {
  const std::string status = "กำลังโหลด";
  const std::string line = "{\"status\":\"" + status + "\"}\n";
  // The text before the status is 11 bytes and a Thai letter takes 3 in UTF-8, so a cut at 13
  // leaves two bytes of the first letter in one piece and its third in the next. Decoding each
  // piece by itself would spoil it.
  const auto run = run_pull({line.substr(0, 13), line.substr(13)});
  ASSERT_EQ(run.events.size(), 2u);
  EXPECT_EQ(run.events[0].status, status);
}

TEST(PullProgressStream, ALineLongerThanARecordCanBeIsSkippedWhole) {
  // record ends in a line feed that does not count towards the limit. The + 1 makes up for it, so
  // the line itself is exactly kMaxPullLineBytes long.
  const std::string at_limit = std::string(kMaxPullLineBytes - record("b", 0, 0).size() + 1, ' ') + record("b", 0, 0);
  // Rounding down and adding one piece gives a total just past the limit, reached without a line
  // feed in sight.
  const std::vector<std::string> endless_line(kMaxPullLineBytes / 1000 + 1, std::string(1000, 'x'));
  const struct {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<PullProgress> events;
  } rows[] = {
      {"a line without line feed in many pieces, then a record",
       [&] {
         auto pieces = endless_line;
         pieces.push_back("\n" + record("a", 0, 0));
         return pieces;
       }(),
       {progress("a", 0, 0, 0), kDone}},
      {"a record padded past the limit in one piece", {std::string(kMaxPullLineBytes, ' ') + record("a", 0, 0)},
       {kDone}},
      {"a record of exactly the limit is read", {at_limit}, {progress("b", 0, 0, 0), kDone}},
  };
  for (const auto& row : rows) EXPECT_EQ(run_pull(row.pieces).events, row.events) << row.name;
}

TEST(PullProgressStream, ALastRecordWithoutLineFeedIsNeverRead) {
  EXPECT_EQ(run_pull({record("a", 0, 0), R"({"status":"b"})"}).events,
            (std::vector<PullProgress>{progress("a", 0, 0, 0), kDone}));
  // The same rule holds for an error: without its line feed it is not seen, and the body ends as a
  // normal success.
  EXPECT_EQ(run_pull({R"({"error":"boom"})"}).events, std::vector<PullProgress>{kDone});
  EXPECT_EQ(run_pull({}).events, std::vector<PullProgress>{kDone});
}

// An empty error text still ends the pull. Long texts are cut to 300 characters plus an ellipsis;
// the prefix is not counted in the 300.
TEST(PullProgressStream, AnErrorRecordEndsThePullWithoutDone) {
  for (const auto& [text, message] : std::vector<std::pair<std::string, std::string>>{
           {R"({"error":"pull model manifest: file does not exist"})",
            "Ollama error: pull model manifest: file does not exist"},
           {R"({"status":"x","error":""})", "Ollama error: "},
           {R"({"error":")" + std::string(400, 'e') + R"("})", "Ollama error: " + std::string(300, 'e') + "…"}}) {
    // The three records arrive in one piece, so the event for the first must already be out when
    // the error is met, and the record behind the error must be dropped.
    const auto run = run_pull({record("a", 0, 0) + text + "\n" + record("b", 0, 0)});
    EXPECT_EQ(run.error, message);
    EXPECT_EQ(run.events, std::vector<PullProgress>{progress("a", 0, 0, 0)});
  }
}

}  // namespace
}  // namespace quillora
