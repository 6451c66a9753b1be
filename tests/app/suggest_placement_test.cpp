/*
 * Checks where the suggestion pill goes, first as plain arithmetic on rectangles, then through the
 * suggest_measured command against a backend that records its window calls. The command compares
 * the sequence number it is given with the shared SUGGEST_PLACEMENT and leaves the window calls to
 * the main thread, which runs here when a test calls pump_main. Because that placement is global,
 * the fixture stores one before each test and resets it afterwards.
 */
#include "app/suggest_placement.h"

#include <gtest/gtest.h>

#include "app/app_context.h"
#include "support/test_app.h"

namespace quillora::testing {
namespace {

using Kind = SuggestPlacement::Kind;

TEST(SuggestPillPosition, BesideTheTextOrAboveAndBelowItWithinTheChosenMonitor) {
  const std::vector<LogicalRect> one{{0, 0, 1440, 900}};
  // The second monitor's logical rectangle starts where the first ends.
  const std::vector<LogicalRect> two{{0, 0, 1440, 900}, {1440, 0, 1920, 1080}};
  struct Case {
    const char* name;
    std::vector<LogicalRect> monitors;
    // Exact tries the right side, then below, then above. Estimated tries above, then below, with
    // x at the field's right end: 100 + 400 = 500 and y = 300 - 4 - 40 = 256.
    Kind kind;
    LogicalRect anchor;
    double width, height;
    LogicalPosition expected;
  };
  // The numbers show a gap of 4 beside the anchor and a margin of 8 inside the monitor. In the
  // first row x is 100 + 50 + 4 = 154 and y is 200 + 10 - 20 = 190, the anchor's middle less half
  // the pill. At x 1300 the pill would end at 1654, past 1440 - 8 = 1432, so it goes below at 224
  // with x held to 1432 - 300 = 1132.
  const Case cases[] = {
      {"exact: right of the text, centred on it", one, Kind::Exact, {100, 200, 50, 20}, 300, 40, {154, 190}},
      {"exact at the top edge: kept inside", one, Kind::Exact, {100, 0, 50, 10}, 300, 40, {154, 8}},
      {"exact at the bottom edge: kept inside", one, Kind::Exact, {100, 885, 50, 10}, 300, 40, {154, 852}},
      {"exact, no room on the right: below", one, Kind::Exact, {1300, 200, 50, 20}, 300, 40, {1132, 224}},
      {"exact, no room on the right nor below: above", one, Kind::Exact, {1300, 860, 50, 20}, 300, 40, {1132, 816}},
      {"exact, just fits on the right", one, Kind::Exact, {1000, 200, 124, 20}, 300, 40, {1128, 190}},
      {"estimated: above the field", one, Kind::Estimated, {100, 300, 400, 30}, 300, 40, {500, 256}},
      {"estimated at the top: below the field", one, Kind::Estimated, {100, 10, 400, 30}, 300, 40, {500, 44}},
      {"estimated, fits neither: inside the top edge", one, Kind::Estimated, {100, 10, 400, 870}, 300, 40, {500, 14}},
      {"estimated at the right edge: clamped", one, Kind::Estimated, {1000, 300, 400, 30}, 300, 40, {1132, 256}},
      {"wider than the monitor: at its left margin", one, Kind::Estimated, {100, 300, 400, 30}, 1500, 40, {8, 256}},
      {"on the second monitor", two, Kind::Exact, {1500, 100, 50, 20}, 300, 40, {1554, 90}},
      {"on the first, at its right edge", two, Kind::Exact, {1380, 100, 50, 20}, 300, 40, {1132, 124}},
      {"centre on the boundary: the second", two, Kind::Exact, {1415, 100, 50, 20}, 300, 40, {1469, 90}},
      {"on no monitor: the first", two, Kind::Exact, {-500, -500, 50, 20}, 300, 40, {-446, 8}},
      {"no monitors: 1920 x 1080", {}, Kind::Exact, {1700, 200, 50, 20}, 300, 40, {1612, 224}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SuggestPlacement placement{.seq = 1, .kind = c.kind, .anchor = c.anchor};
    EXPECT_EQ(suggest_pill_position(placement, c.monitors, c.width, c.height), c.expected);
  }
}

class SuggestMeasured : public ::testing::Test {
 protected:
  SuggestMeasured() {
    // At scale 2.0 this is the 1440 x 900 logical screen of the table above.
    t.backend.set_monitors({Monitor{0, 0, 2880, 1800, 2.0}});
    SUGGEST_PLACEMENT().store({.seq = 7, .kind = Kind::Exact, .anchor = {100, 200, 50, 20}});
  }
  ~SuggestMeasured() override { SUGGEST_PLACEMENT().store({}); }

  CommandAnswer measured(std::uint64_t seq, double width, double height) {
    // The answer is dereferenced at once, so the command has to answer before the main thread has
    // run.
    return *t.call("suggest_measured", {{"seq", seq}, {"width", width}, {"height", height}}).answer();
  }

  TestApp t;
};

TEST_F(SuggestMeasured, PlacesThePillOnTheMainThreadSizeFirst) {
  EXPECT_EQ(measured(7, 300, 40), CommandAnswer::value("null"));
  EXPECT_EQ(t.backend.log(), std::vector<std::string>{}) << "moved off the main thread";
  // One queued task makes all three calls; showing comes last, so the pill does not appear at its
  // old size or place.
  EXPECT_EQ(t.backend.pump_main(), 1u);
  EXPECT_EQ(t.backend.log(), (std::vector<std::string>{"suggest.set_size(300,40)", "suggest.set_position(154,190)",
                                                         "suggest.show()"}));
}

TEST_F(SuggestMeasured, SizesNoPillCouldHaveAndStalePlacementsMoveNothing) {
  for (const auto& [width, height] : {std::pair{2000.0, 40.0}, {300.0, 400.0}, {0.0, 40.0}, {300.0, -1.0}}) {
    EXPECT_EQ(measured(7, width, height), CommandAnswer::value("null"));
  }
  // Sequence 6 is not the stored 7, and once the anchor is cleared even 7 has nowhere to go.
  EXPECT_EQ(measured(6, 300, 40), CommandAnswer::value("null"));
  SUGGEST_PLACEMENT().clear_anchor();
  EXPECT_EQ(measured(7, 300, 40), CommandAnswer::value("null"));
  // Zero tasks run: these calls are refused before anything is queued.
  EXPECT_EQ(t.backend.pump_main(), 0u);
  EXPECT_EQ(t.backend.log(), std::vector<std::string>{});
}

// The first call queues its task while 7 still has an anchor. By the time the task runs the store
// holds 8, so it must look at the placement again instead of relying on what held when it was
// queued.
TEST_F(SuggestMeasured, AHideOrANewerSuggestionBeforeTheMainThreadRunsWins) {
  EXPECT_EQ(measured(7, 300, 40), CommandAnswer::value("null"));
  SUGGEST_PLACEMENT().clear_anchor();
  EXPECT_EQ(measured(7, 300, 40), CommandAnswer::value("null"));
  SUGGEST_PLACEMENT().store({.seq = 8, .kind = Kind::Estimated, .anchor = {100, 300, 400, 30}});
  t.backend.pump_main();
  EXPECT_EQ(t.backend.log(), std::vector<std::string>{});

  EXPECT_EQ(measured(8, 300, 40), CommandAnswer::value("null"));
  t.backend.pump_main();
  EXPECT_EQ(t.backend.log(), (std::vector<std::string>{"suggest.set_size(300,40)", "suggest.set_position(500,256)",
                                                         "suggest.show()"}));
}

TEST_F(SuggestMeasured, WithoutAMonitorListTheDefaultScreenIsUsed) {
  t.backend.fail_monitor_queries("no screen");
  // The default width gives x = 1920 - 8 - 300 = 1612; the fixture's own monitor would give 1132.
  SUGGEST_PLACEMENT().store({.seq = 7, .kind = Kind::Exact, .anchor = {1700, 200, 50, 20}});
  EXPECT_EQ(measured(7, 300, 40), CommandAnswer::value("null"));
  t.backend.pump_main();
  EXPECT_EQ(t.backend.log(), (std::vector<std::string>{"suggest.set_size(300,40)", "suggest.set_position(1612,224)",
                                                         "suggest.show()"}));
}

}  // namespace
}  // namespace quillora::testing
