#include "typing/glow.h"

#include <gtest/gtest.h>

#include "app/app_context.h"
#include "support/diag_capture.h"
#include "support/test_app.h"

namespace quillora::testing {
namespace {

class Glow : public ::testing::Test {
 protected:
  Glow() {
    t.desktop.set_accessibility_trusted(true);
    t.desktop.open_app();
  }

  // Lets the draw delay pass and runs what the glow queued.
  void settle() {
    t.clock.advance(kGlowDrawDelay);
    t.runtime.run_until_idle();
    t.backend.pump_main();
  }
  FakeWindow& window() { return *t.backend.fake_window(kGlowWindow); }
  std::vector<EmittedEvent> shows() const { return t.backend.events_named("glow-show"); }

  TestApp t;
};

TEST_F(Glow, CoversTheNewTextWithTheMarginAndPlaysOnceItIsInPlace) {
  struct Case {
    const char* field;
    const char* replaced;
    const char* after;
    const char* size;
    const char* position;
  };
  // The field draws 8 points per UTF-16 unit from x = 100, y = 200, 24 high.
  const Case cases[] = {
      {"สวัสดี|", "สวัสดี", "", "glow.set_size(84,60)", "glow.set_position(82,182)"},
      // A Space and two letters typed after the fix: only the word glows.
      {"ab สวัสดี xy|", "สวัสดี", " xy", "glow.set_size(84,60)", "glow.set_position(106,182)"},
      // A character past U+FFFF counts two units.
      {"a😀|", "a😀", "", "glow.set_size(60,60)", "glow.set_position(82,182)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    t.desktop.set_field(c.field);
    const std::uint64_t before = GLOW_SEQ().load();
    const std::size_t shown = shows().size();
    t.backend.clear_log();
    spawn_glow(t.app, c.replaced, c.after);
    t.runtime.run_until_idle();
    t.backend.pump_main();
    EXPECT_EQ(shows().size(), shown) << "played before the draw delay";
    settle();
    // Shown with the highlight: without a compositor the shell maps it only then.
    EXPECT_EQ(t.backend.log(), (std::vector<std::string>{c.size, c.position, "glow.show()"}));
    ASSERT_EQ(shows().size(), shown + 1);
    EXPECT_EQ(shows().back().target, std::optional<std::string>(kGlowWindow));
    EXPECT_EQ(shows().back().payload_json(), R"({"seq":)" + std::to_string(before + 1) + R"(,"pad":18.0})");
  }
}

TEST_F(Glow, TwoGlowsPlayWithConsecutiveSeqs) {
  t.desktop.set_field("abcd|");
  const std::uint64_t before = GLOW_SEQ().load();
  spawn_glow(t.app, "cd", "");
  t.clock.advance(std::chrono::milliseconds(10));
  spawn_glow(t.app, "abcd", "");
  settle();
  settle();
  ASSERT_EQ(shows().size(), 2u);
  EXPECT_EQ(shows()[0].payload["seq"], before + 1);
  EXPECT_EQ(shows()[1].payload["seq"], before + 2);
  // The later task placed the window last.
  EXPECT_EQ(window().size(), (LogicalSize{32 + 36, 24 + 36}));
}

TEST_F(Glow, TheWindowIsHiddenOnceTheLastHighlightHasPlayed) {
  t.desktop.set_field("abcd|");
  spawn_glow(t.app, "cd", "");
  settle();
  ASSERT_TRUE(window().visible());
  // A second glow before the first is over keeps the window for itself.
  t.clock.advance(kGlowPlaysFor - std::chrono::milliseconds(500));
  spawn_glow(t.app, "abcd", "");
  settle();
  t.clock.advance(std::chrono::milliseconds(500));
  t.runtime.run_until_idle();
  t.backend.pump_main();
  EXPECT_TRUE(window().visible());
  t.clock.advance(kGlowPlaysFor);
  t.runtime.run_until_idle();
  t.backend.pump_main();
  EXPECT_FALSE(window().visible());
}

// Left out where its place is not known, which the log says once a run.
TEST_F(Glow, WithoutTextOrBoundsNothingMovesAndNoSeqIsTaken) {
  GLOW_LEFT_OUT_LOGGED().store(false);
  DiagCapture diag;
  t.desktop.set_field("abc|");
  const std::uint64_t before = GLOW_SEQ().load();
  const auto position = window().position();
  spawn_glow(t.app, "", "");  // nothing new
  settle();
  t.desktop.set_accessibility_trusted(false);  // the application gives no bounds
  spawn_glow(t.app, "abc", "");
  settle();
  spawn_glow(t.app, "abc", "");
  settle();
  EXPECT_TRUE(shows().empty());
  EXPECT_EQ(GLOW_SEQ().load(), before);
  EXPECT_EQ(window().position(), position);
  ASSERT_EQ(diag.lines().size(), 1u);
  EXPECT_TRUE(diag.lines()[0].starts_with("[Quillora] the glow over a fixed text is left out")) << diag.lines()[0];
}

TEST_F(Glow, AMissingWindowEndsTheGlowSilently) {
  t.desktop.set_field("abc|");
  t.backend.remove_window(kGlowWindow);
  const std::uint64_t before = GLOW_SEQ().load();
  spawn_glow(t.app, "abc", "");
  settle();
  EXPECT_TRUE(shows().empty());
  EXPECT_EQ(GLOW_SEQ().load(), before);
}

}  // namespace
}  // namespace quillora::testing
