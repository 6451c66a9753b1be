#include "typing/suggestion_state.h"

#include <mutex>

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

}  // namespace

void set_suggestion_state(std::optional<SuggestionState> state) {
  const bool on_offer = state.has_value();
  {
    std::lock_guard lock(SUGGESTION_STATE().mutex);
    SUGGESTION_STATE().state = std::move(state);
  }
  if (TapState* tap_state = TAP_STATE().load(std::memory_order_acquire)) set_accept_keys(*tap_state, on_offer);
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

}  // namespace quillora
