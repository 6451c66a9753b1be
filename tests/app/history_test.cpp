/*
 * Checks how record_history turns a finished fix into a history entry and announces it with an
 * event. Time comes from a manual clock, which makes ids and timestamps exact. Entries are read
 * back either from the app state or through the get_history command.
 */
#include "app/history.h"

#include <gtest/gtest.h>

#include "support/test_app.h"

namespace quillora::testing {
namespace {

using namespace std::chrono_literals;

FixResult fix(std::string original) { return FixResult{std::move(original), "fixed", "offline", 42}; }

TEST(History, EntriesCarryTheTimeOfRecordingAndTheSource) {
  TestApp t;
  t.clock.advance(123'456ms);  // the manual clock starts at 1'700'000'000'000 ms
  // The clock now stands at 1,700,000,123,456 ms. The id keeps the milliseconds, while the
  // timestamp is cut to whole seconds, 1700000123.
  record_history(t.app, FixResult{"เกม", "เกม!", "gemini • 3.5-flash-lite", 42}, "shortcut");

  EXPECT_EQ(t.call("get_history").answer(),
            CommandAnswer::value(R"([{"id":"1700000123456-shortcut","original":"เกม","fixed":"เกม!",)"
                                 R"("engine":"gemini • 3.5-flash-lite","latency_ms":42,"timestamp":1700000123}])"));
}

TEST(History, AClockBefore1970CountsAs1970) {
  // The clock starts at -5,000 ms, and both the id and the unsigned timestamp must come out as 0.
  ManualClock clock(-5'000);
  ManualRuntime runtime(clock);
  TestApp t;
  // The second app borrows the fakes of the test app but has its own runtime, because the clock
  // comes with the runtime.
  AppServices services{t.backend, runtime, t.typing, t.desktop, t.app.flags()};
  App app(services, LoadedShortcuts{});
  record_history(app, fix("a"), "app");
  EXPECT_EQ(app.state().history().front().id, "0-app");
  EXPECT_EQ(app.state().history().front().timestamp, 0u);
}

TEST(History, KeepsTheNewest20NewestFirst) {
  TestApp t;
  // One entry more than the limit of 20, so "text 1" is dropped and "text 2" becomes the oldest.
  for (int i = 1; i <= 21; ++i) {
    record_history(t.app, fix("text " + std::to_string(i)), "autospace");
    t.clock.advance(1ms);
  }
  const auto history = t.app.state().history();
  ASSERT_EQ(history.size(), 20u);
  EXPECT_EQ(history.front().original, "text 21");
  EXPECT_EQ(history.back().original, "text 2");
}

// The id is made of the millisecond and the source only, so it is not unique and cannot serve as a
// key.
TEST(History, FixesInTheSameMillisecondShareAnIdAndBothStay) {
  TestApp t;
  record_history(t.app, fix("a"), "app");
  record_history(t.app, fix("b"), "app");
  const auto history = t.app.state().history();
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].id, history[1].id);
  EXPECT_EQ(history[0].original, "b");
}

TEST(History, TheEventComesAfterTheEntryIsStored) {
  TestApp t;
  std::vector<std::string> history_during_emit;
  // Asks for the history while the event is being sent. The answer must already hold the entry
  // that the event carries.
  t.backend.on_emit([&](const EmittedEvent&) { history_during_emit.push_back(t.call("get_history").answer()->text); });

  record_history(t.app, fix("a"), "app");

  const auto events = t.backend.events_named("fix-completed");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_FALSE(events[0].target);
  EXPECT_EQ(events[0].payload_json(), dump_compact(history_entry_to_json(t.app.state().history().front())));
  EXPECT_EQ(history_during_emit, std::vector<std::string>{"[" + events[0].payload_json() + "]"});
}

TEST(History, ClearingAnswersNullAndEmitsNothing) {
  TestApp t;
  EXPECT_EQ(t.call("clear_history").answer(), CommandAnswer::value("null"));
  record_history(t.app, fix("a"), "app");
  // Counted after the recording, which sends an event of its own, so only an event from clearing
  // could change the number.
  const std::size_t events = t.backend.events().size();
  EXPECT_EQ(t.call("clear_history").answer(), CommandAnswer::value("null"));
  EXPECT_EQ(t.call("get_history").answer(), CommandAnswer::value("[]"));
  EXPECT_EQ(t.backend.events().size(), events);
}

}  // namespace
}  // namespace quillora::testing
