/*
 * Checks the life of a suggestion from `show_suggestion` to `hide_suggestion`, on a virtual clock
 * and a recorded window log. A show publishes the offer for the accept keys, sends it to the pill
 * and notes where it belongs; the window itself moves only once the pill reports its size and the
 * main thread is pumped. Everything is tied to a key's sequence number, which decides whether a
 * show is still current and which hides may take it down. When the desktop draws the options
 * itself, the same offer is published but the pill is left alone.
 */
#include <gtest/gtest.h>

#include <functional>

#include "base/text.h"
#include "typing/suggestion_fixture.h"

namespace quillora::testing {
namespace {

// At least as large as every sequence number, so a hide with it takes down whatever is shown.
constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();
const AnchorBounds kAnchor{AnchorBounds::Kind::Exact, ScreenRect{100, 200, 50, 20}};

class SuggestionPill : public SuggestionFixture {
 protected:
  // Matches what `key("กา")` puts in the word buffer, and reads the fix generation at the call. A
  // test that wants a stale offer therefore has to change something after building it.
  SuggestionOffer word_offer(std::uint64_t seq) {
    return {.word = "กา",
            .seq = seq,
            .generation = FIX_GENERATION().load(),
            .is_phrase = false,
            .typed = "กา",
            .options = {"ร", "ย", "ว"},
            .anchor = kAnchor};
  }
  // The expected payload repeats the first option as `insert`, beside the full list.
  std::string show_json(std::uint64_t seq) const {
    return R"({"seq":)" + std::to_string(seq) + R"(,"kind":"word","typed":"กา","insert":"ร","options":["ร","ย","ว"]})";
  }
  // Shows a word offer for a new key; gives its seq.
  std::uint64_t shown() {
    // The key comes first because the show compares the offer with the word buffer and the event
    // count. Every call gives a higher number than the one before.
    const std::uint64_t seq = key("กา");
    show_suggestion(t.app, word_offer(seq));
    return seq;
  }
};

// Showing has two halves: the offer and its placement are recorded at once, while the window waits
// for a measurement. The empty log after pumping proves that no window work was queued.
TEST_F(SuggestionPill, AShowOffersTheSuggestionAndLeavesTheWindowForThePillToPlace) {
  const std::uint64_t seq = shown();
  EXPECT_EQ(shows(), std::vector<std::string>{show_json(seq)});
  EXPECT_EQ(t.backend.events_named("suggest-show").front().target, kSuggestWindow);
  const auto offer = snapshot_suggestion_state();
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->insert, "ร");
  EXPECT_EQ(offer->options, (std::vector<std::string>{"ร", "ย", "ว"}));
  EXPECT_EQ(offer->seq, seq);
  EXPECT_FALSE(offer->is_phrase);
  EXPECT_TRUE(SUGGESTION_VISIBLE().load());
  const SuggestPlacement placement = SUGGEST_PLACEMENT().snapshot();
  EXPECT_EQ(placement.seq, seq);
  EXPECT_EQ(placement.kind, SuggestPlacement::Kind::Exact);
  EXPECT_EQ(placement.anchor, (LogicalRect{100, 200, 50, 20}));
  t.backend.pump_main();
  EXPECT_EQ(t.backend.log(), std::vector<std::string>{}) << "the window moved before the pill measured itself";
}

// The pill is still sent the option to draw, but the published list is empty, so picking index 0
// finds nothing and only `insert` can be typed.
TEST_F(SuggestionPill, APhraseIsTypedWithTabOnly) {
  const std::uint64_t seq = key("ครับ");
  show_suggestion(t.app, {.word = "ครับ",
                          .seq = seq,
                          .generation = FIX_GENERATION().load(),
                          .is_phrase = true,
                          .typed = "บ",
                          .options = {" ผม"},
                          .anchor = AnchorBounds{AnchorBounds::Kind::Estimated, ScreenRect{100, 200, 400, 24}}});
  EXPECT_EQ(shows(), std::vector<std::string>{R"({"seq":)" + std::to_string(seq) +
                                              R"(,"kind":"phrase","typed":"บ","insert":" ผม","options":[" ผม"]})"});
  const auto offer = snapshot_suggestion_state();
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->insert, " ผม");
  EXPECT_TRUE(offer->options.empty());
  EXPECT_EQ(pick_suggestion_option(offer, 0, seq), std::nullopt);
  EXPECT_EQ(SUGGEST_PLACEMENT().snapshot().kind, SuggestPlacement::Kind::Estimated);
  // The pill was sent "บ" as the typed part, yet the hide returns none for a phrase. An accept
  // that gets no typed part has no word to count.
  EXPECT_EQ(hide_suggestion(t.app, seq), (ShownSuggestion{std::nullopt, seq}));
}

TEST_F(SuggestionPill, AShowGivesUpWhenAnythingHappenedSinceItsKey) {
  struct Case {
    const char* name;
    bool is_phrase;
    std::function<void(SuggestionOffer&)> meanwhile;
    bool shown;
  };
  // Each change is applied after the offer is built and before it is shown, as if it happened
  // while the suggestion was being computed. An Auto Space decision in flight stops a phrase but
  // not a word.
  const Case cases[] = {
      {"nothing", false, [](SuggestionOffer&) {}, true},
      {"word prediction off", false, [this](SuggestionOffer&) { t.ghost_text_enabled = false; }, false},
      {"a fix runs", false, [](SuggestionOffer&) { FIX_IN_PROGRESS().store(true); }, false},
      {"a later key", false, [](SuggestionOffer&) { EVENT_SEQ().fetch_add(1); }, false},
      {"a later fix", false, [](SuggestionOffer&) { FIX_GENERATION().fetch_add(1); }, false},
      {"the word changed by one character", false, [](SuggestionOffer& o) { o.word = "ก"; }, false},
      {"no tap state", false, [](SuggestionOffer&) { TAP_STATE().store(nullptr); }, false},
      {"an Auto Space decision, word", false, [](SuggestionOffer&) { AUTO_FIX_IN_FLIGHT().store(1); }, true},
      {"an Auto Space decision, phrase", true, [](SuggestionOffer&) { AUTO_FIX_IN_FLIGHT().store(1); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t seq = key("กา");
    SuggestionOffer offer = word_offer(seq);
    offer.is_phrase = c.is_phrase;
    c.meanwhile(offer);
    const std::size_t before = shows().size();
    show_suggestion(t.app, offer);
    EXPECT_EQ(shows().size(), before + (c.shown ? 1 : 0));
    EXPECT_EQ(snapshot_suggestion_state().has_value(), c.shown);
    EXPECT_EQ(SUGGESTION_VISIBLE().load(), c.shown);
    // Counts all pending work, so it holds only if nothing is left over from the previous case.
    EXPECT_EQ(t.runtime.queued() + t.clock.pending_timers() > 0, c.shown) << "auto-hide";

    (void)hide_suggestion(t.app, kAll);
    // Hiding does not remove the timer; running it out here keeps it from being counted in the
    // next case.
    t.clock.advance(kSuggestionAutoHide);
    t.runtime.run_until_idle();
    // Puts back the switches a case may have changed. The event count and fix generation need no
    // reset, since the next offer reads them afresh.
    t.ghost_text_enabled = true;
    FIX_IN_PROGRESS().store(false);
    AUTO_FIX_IN_FLIGHT().store(0);
    TAP_STATE().store(&state);
  }
}

// A hide works when its number is equal to or above the shown one. For a pill shown at 7, a hide
// for 6 leaves it up, while 7 and 8 take it down.
TEST_F(SuggestionPill, AHideTakesDownOnlyASuggestionOfItsKeyOrAnEarlierOne) {
  EXPECT_EQ(hide_suggestion(t.app, kAll), std::nullopt);
  EXPECT_EQ(hides(), std::vector<std::string>{});
  EXPECT_EQ(t.backend.pump_main(), 0u) << "parked with nothing shown";

  struct Case {
    std::int64_t hide_offset;  // from the shown seq
    bool hidden;
  };
  for (const Case& c : {Case{-1, false}, Case{0, true}, Case{1, true}}) {
    SCOPED_TRACE(c.hide_offset);
    const std::uint64_t seq = shown();
    // The offset -1 becomes a huge unsigned value and the addition wraps round to `seq` - 1, which
    // is the earlier key meant here.
    const auto taken = hide_suggestion(t.app, seq + c.hide_offset);
    EXPECT_EQ(taken, c.hidden ? std::optional(ShownSuggestion{"กา", seq}) : std::nullopt);
    EXPECT_EQ(SUGGESTION_VISIBLE().load(), !c.hidden);
    EXPECT_EQ(snapshot_suggestion_state().has_value(), !c.hidden);
    EXPECT_EQ(SUGGEST_PLACEMENT().holds(seq), !c.hidden);
    // Cleared before pumping, so the log holds only the window work that this hide caused.
    t.backend.clear_log();
    t.backend.pump_main();
    EXPECT_EQ(t.backend.log(),
              c.hidden ? std::vector<std::string>{"suggest.set_position(-400,-400)"} : std::vector<std::string>{});
    (void)hide_suggestion(t.app, kAll);
    t.backend.pump_main();
  }
  // One event for each case: the first comes from the clean-up hide, the other two from the hide
  // under test, after which the clean-up found nothing to take down.
  EXPECT_EQ(hides(), (std::vector<std::string>{"{}", "{}", "{}"}));
}

TEST_F(SuggestionPill, APillHidesItselfFiveSecondsAfterItsShowUnlessANewerOneCame) {
  const std::uint64_t first = shown();
  // One millisecond short of the limit the pill must still be up; the next step reaches it
  // exactly.
  t.clock.advance(kSuggestionAutoHide - std::chrono::milliseconds(1));
  t.runtime.run_until_idle();
  EXPECT_TRUE(SUGGESTION_VISIBLE().load());
  t.clock.advance(std::chrono::milliseconds(1));
  t.runtime.run_until_idle();
  EXPECT_FALSE(SUGGESTION_VISIBLE().load());
  EXPECT_EQ(hides().size(), 1u);

  (void)shown();
  t.clock.advance(std::chrono::seconds(2));
  const std::uint64_t second = shown();
  EXPECT_GT(second, first);
  // 2 + 3 seconds brings the older pill's timer due while the newer one is only 3 seconds old. The
  // timer hides by its own sequence number, so the newer pill stays.
  t.clock.advance(std::chrono::seconds(3));
  t.runtime.run_until_idle();
  EXPECT_TRUE(SUGGESTION_VISIBLE().load()) << "the older pill's auto-hide took down the newer one";
  t.clock.advance(std::chrono::seconds(2));
  t.runtime.run_until_idle();
  EXPECT_FALSE(SUGGESTION_VISIBLE().load());
  // The replaced pill sent no hide of its own: one event is from the first pill and one from the
  // last.
  EXPECT_EQ(hides().size(), 2u);
}

TEST_F(SuggestionPill, TheMeasuredPillIsPlacedUnlessAHideCameFirst) {
  t.backend.set_monitors({Monitor{0, 0, 1440, 900, 1.0}});
  std::uint64_t seq = shown();
  const Json size = {{"seq", seq}, {"width", 300}, {"height", 40}};
  EXPECT_EQ(t.call("suggest_measured", size).answer(), CommandAnswer::value("null"));
  t.backend.pump_main();
  // The window is sized and moved before it is shown. With the anchor at 100,200 sized 50 by 20, x
  // is 100 + 50 + 4 = 154, and y is 200 + 10 - 20 = 190, which centres the 40-high pill on it.
  EXPECT_EQ(t.backend.log(), (std::vector<std::string>{"suggest.set_size(300,40)", "suggest.set_position(154,190)",
                                                       "suggest.show()"}));

  // Measured, then hidden before the main thread got to it: the park wins.
  seq = shown();
  t.backend.clear_log();
  t.call("suggest_measured", {{"seq", seq}, {"width", 300}, {"height", 40}});
  (void)hide_suggestion(t.app, seq);
  // A measurement arriving after the hide must do nothing, just like the one queued before it.
  // Only the parking move may reach the window, or a hidden pill would reappear.
  t.call("suggest_measured", {{"seq", seq}, {"width", 300}, {"height", 40}});
  t.backend.pump_main();
  EXPECT_EQ(t.backend.log(), std::vector<std::string>{"suggest.set_position(-400,-400)"});
}

// The options go to the desktop as UTF-16 text, and no anchor is needed because the desktop
// chooses the place. Accepting works as with the pill, since the offer is still published.
TEST_F(SuggestionPill, WhereTheDesktopDrawsTheOptionsThePillIsNeitherShownNorPlaced) {
  t.desktop.set_draws_candidates(true);
  struct Case {
    const char* name;
    bool is_phrase;
    std::optional<AnchorBounds> anchor;
    std::vector<std::u16string> drawn;
  };
  const Case cases[] = {
      {"a word", false, kAnchor, {u"ร", u"ย", u"ว"}},
      {"a word where the caret cannot be located", false, std::nullopt, {u"ร", u"ย", u"ว"}},
      {"a phrase", true, std::nullopt, {u" ผม"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t seq = key("กา");
    SuggestionOffer offer = word_offer(seq);
    offer.is_phrase = c.is_phrase;
    offer.anchor = c.anchor;
    if (c.is_phrase) offer.options = {" ผม"};
    EXPECT_TRUE(show_suggestion(t.app, offer));
    EXPECT_EQ(t.desktop.shown_candidates(), c.drawn);
    const auto on_offer = snapshot_suggestion_state();
    ASSERT_TRUE(on_offer);
    EXPECT_EQ(on_offer->insert, from_utf16(c.drawn.front())) << "Tab types the first option";
    EXPECT_TRUE(SUGGESTION_VISIBLE().load());
    // No placement is held, so there is no position for a measured pill to take.
    EXPECT_FALSE(SUGGEST_PLACEMENT().holds(seq));

    EXPECT_TRUE(hide_suggestion(t.app, seq));
    EXPECT_EQ(t.desktop.shown_candidates(), std::nullopt);
    EXPECT_FALSE(snapshot_suggestion_state());
    EXPECT_FALSE(SUGGESTION_VISIBLE().load());
  }
  // The auto-hide takes them off the desktop as well.
  (void)shown();
  t.clock.advance(kSuggestionAutoHide);
  t.runtime.run_until_idle();
  EXPECT_EQ(t.desktop.shown_candidates(), std::nullopt);
  EXPECT_FALSE(SUGGESTION_VISIBLE().load());

  // Events add up over the whole test, so these cover every show, hide and auto-hide above.
  EXPECT_EQ(shows(), std::vector<std::string>{});
  EXPECT_EQ(hides(), std::vector<std::string>{});
  t.backend.pump_main();
  EXPECT_EQ(t.backend.log(), std::vector<std::string>{}) << "the pill's window was touched";
}

TEST_F(SuggestionPill, WithoutAnAnchorOnlyADesktopThatDrawsTheOptionsOffersThem) {
  const std::uint64_t seq = key("กา");
  SuggestionOffer offer = word_offer(seq);
  offer.anchor = std::nullopt;
  // A refused show returns false and must leave nothing behind: no offer, no visible flag, no
  // event and no timer.
  EXPECT_FALSE(show_suggestion(t.app, offer));
  EXPECT_FALSE(snapshot_suggestion_state());
  EXPECT_FALSE(SUGGESTION_VISIBLE().load());
  EXPECT_EQ(shows(), std::vector<std::string>{});
  EXPECT_EQ(t.runtime.queued() + t.clock.pending_timers(), 0u) << "an auto-hide of nothing";
}

// Switches the drawing side between shows, without a hide in between, so each show has to clear
// the other side itself.
TEST_F(SuggestionPill, AShowTakesDownWhatTheOtherOneShows) {
  (void)shown();
  t.desktop.set_draws_candidates(true);
  std::uint64_t seq = shown();
  EXPECT_EQ(hides(), std::vector<std::string>{"{}"}) << "the pill stayed beside the desktop's options";
  EXPECT_FALSE(SUGGEST_PLACEMENT().holds(seq));
  EXPECT_TRUE(t.desktop.shown_candidates());

  t.desktop.set_draws_candidates(false);
  seq = shown();
  EXPECT_EQ(t.desktop.shown_candidates(), std::nullopt) << "the desktop's options stayed beside the pill";
  // Three shows but two events: the middle one went to the desktop.
  EXPECT_EQ(shows().size(), 2u);
  EXPECT_TRUE(SUGGEST_PLACEMENT().holds(seq));
}

}  // namespace
}  // namespace quillora::testing
