#include "typing/suggestion_state.h"

#include <mutex>

#include "app/app.h"
#include "app/app_context.h"
#include "app/suggest_placement.h"
#include "base/text.h"
#include "typing/typing_state.h"
#include "typing/typing_tap.h"

namespace quillora {
namespace {

struct Offer {
  std::mutex mutex;
  std::optional<SuggestionState> state;
};

Offer& SUGGESTION_STATE() {
  static Offer offer;
  return offer;
}

// Its mutex also puts every show and hide in one order, so the pill gets
// "suggest-show" and "suggest-hide" in the order the state changed.
struct Shown {
  std::mutex mutex;
  std::optional<ShownSuggestion> shown;
  // The desktop draws it rather than the pill.
  bool drawn_by_desktop = false;
};

Shown& SHOWN_SUGGESTION() {
  static Shown shown;
  return shown;
}

SuggestPlacement::Kind placement_kind(AnchorBounds::Kind kind) {
  return kind == AnchorBounds::Kind::Exact ? SuggestPlacement::Kind::Exact : SuggestPlacement::Kind::Estimated;
}

// Whether nothing happened since the offer's key that makes it stale.
bool still_current(App& app, const SuggestionOffer& offer, TapState& tap_state) {
  const std::string word = tap_state.copy_word_buffer();
  const bool busy = FIX_IN_PROGRESS().load() || (offer.is_phrase && AUTO_FIX_IN_FLIGHT().load() != 0);
  return app.flags().ghost_text_enabled.load() && !busy && EVENT_SEQ().load() == offer.seq &&
         FIX_GENERATION().load() == offer.generation && word == offer.word;
}

Json show_payload(const SuggestionOffer& offer) {
  Json payload = Json::object();
  payload["seq"] = offer.seq;
  payload["kind"] = offer.is_phrase ? "phrase" : "word";
  payload["typed"] = offer.typed;
  payload["insert"] = offer.options.front();
  payload["options"] = offer.options;
  return payload;
}

// Takes the shown options off the screen: off the desktop, or out of the
// pill with its window parked. Under the shown suggestion's lock.
void take_off_screen(App& app, bool drawn_by_desktop) {
  if (drawn_by_desktop) {
    app.desktop().hide_candidates();
    return;
  }
  SUGGEST_PLACEMENT().clear_anchor();
  (void)app.backend().emit_to(kSuggestWindow, "suggest-hide", Json::object());
  (void)app.backend().post_to_main([&app] { park_suggest_window(app); });
}

}  // namespace

void set_suggestion_state(std::optional<SuggestionState> state) {
  // The accept keys may be dropped whenever an offer stands: before one is
  // stored they are made droppable, and they are given back only after it
  // went, so a key the tap takes for an accept never also reaches the
  // application. Writers take turns, so that the keys follow the last one.
  static std::mutex writers;
  std::lock_guard turn(writers);
  const bool on_offer = state.has_value();
  TapState* tap_state = TAP_STATE().load(std::memory_order_acquire);
  if (tap_state && on_offer) set_accept_keys(*tap_state, true);
  {
    std::lock_guard lock(SUGGESTION_STATE().mutex);
    SUGGESTION_STATE().state = std::move(state);
  }
  if (tap_state && !on_offer) set_accept_keys(*tap_state, false);
}

std::optional<SuggestionState> snapshot_suggestion_state() {
  std::lock_guard lock(SUGGESTION_STATE().mutex);
  return SUGGESTION_STATE().state;
}

std::optional<std::string> pick_suggestion_option(const std::optional<SuggestionState>& snapshot, std::size_t index,
                                                  std::uint64_t seq) {
  if (!snapshot || snapshot->is_phrase || snapshot->seq != seq || index >= snapshot->options.size()) {
    return std::nullopt;
  }
  return snapshot->options[index];
}

std::atomic<bool>& SUGGESTION_VISIBLE() {
  static std::atomic<bool> visible{false};
  return visible;
}

bool show_suggestion(App& app, const SuggestionOffer& offer) {
  if (offer.options.empty()) return false;
  {
    std::lock_guard lock(SHOWN_SUGGESTION().mutex);
    TapState* tap_state = TAP_STATE().load(std::memory_order_acquire);
    if (tap_state == nullptr || !still_current(app, offer, *tap_state)) return false;
    std::vector<std::u16string> options;
    for (const std::string& option : offer.options) options.push_back(to_utf16(option));
    // On offer before the desktop draws it (a thread of its own may draw it
    // at once), so that a key pressed once it shows accepts it.
    std::optional<SuggestionState> before = snapshot_suggestion_state();
    set_suggestion_state(SuggestionState{
        .insert = offer.options.front(),
        .options = offer.is_phrase ? std::vector<std::string>{} : offer.options,
        .seq = offer.seq,
        .is_phrase = offer.is_phrase,
    });
    // Under the lock, so the desktop gets its shows and hides in order too.
    const bool drawn = app.desktop().show_candidates(options);
    if (!drawn && !offer.anchor) {
      set_suggestion_state(std::move(before));
      return false;
    }
    // A new show replaces the shown options where the same one draws them.
    if (SHOWN_SUGGESTION().shown && SHOWN_SUGGESTION().drawn_by_desktop != drawn) {
      take_off_screen(app, SHOWN_SUGGESTION().drawn_by_desktop);
    }
    SHOWN_SUGGESTION().shown =
        ShownSuggestion{offer.is_phrase ? std::nullopt : std::optional<std::string>(offer.typed), offer.seq};
    SHOWN_SUGGESTION().drawn_by_desktop = drawn;
    SUGGESTION_VISIBLE().store(true, std::memory_order_release);
    if (!drawn) {
      const ScreenRect& rect = offer.anchor->rect;
      SUGGEST_PLACEMENT().store(SuggestPlacement{
          .seq = offer.seq,
          .kind = placement_kind(offer.anchor->kind),
          .anchor = LogicalRect{rect.x, rect.y, rect.width, rect.height},
      });
      // The window stays parked until the pill has measured itself, so a
      // pill of the wrong size is never seen.
      (void)app.backend().emit_to(kSuggestWindow, "suggest-show", show_payload(offer));
    }
  }
  // A newer show or a hide meanwhile makes this one do nothing.
  app.runtime().spawn_after(kSuggestionAutoHide, [&app, seq = offer.seq] { (void)hide_suggestion(app, seq); });
  return true;
}

std::optional<ShownSuggestion> hide_suggestion(App& app, std::uint64_t seq) {
  std::lock_guard lock(SHOWN_SUGGESTION().mutex);
  std::optional<ShownSuggestion>& shown = SHOWN_SUGGESTION().shown;
  if (!shown || shown->seq > seq) return std::nullopt;
  std::optional<ShownSuggestion> taken = std::exchange(shown, std::nullopt);
  set_suggestion_state(std::nullopt);
  SUGGESTION_VISIBLE().store(false, std::memory_order_release);
  take_off_screen(app, std::exchange(SHOWN_SUGGESTION().drawn_by_desktop, false));
  return taken;
}

}  // namespace quillora
