// The suggestion on offer: what Tab and Cmd+1..3 type while the pill shows
// it, and the pill itself. The producers offer through show_suggestion,
// which gives up when anything happened since their key; hides go by
// sequence number, so work of an older key never takes down a newer pill.
// The typing tap reads the offer when a key may accept.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "typing/accessibility.h"

namespace quillora {

class App;

// A shown pill hides itself this long after it was offered.
inline constexpr std::chrono::seconds kSuggestionAutoHide{5};

struct SuggestionState {
  // What Tab types: the first option.
  std::string insert;
  // What Cmd+1..3 type, best first; empty for a phrase.
  std::vector<std::string> options;
  // EVENT_SEQ at the key press the suggestion answers.
  std::uint64_t seq = 0;
  bool is_phrase = false;
};

// Replaces what is on offer (none: nothing). While something is, the
// installed typing tap may drop Tab and Cmd+1..3.
void set_suggestion_state(std::optional<SuggestionState> state);
std::optional<SuggestionState> snapshot_suggestion_state();

// Option `index` of a word suggestion answering `seq`; none for a phrase,
// another seq or an index past the options.
std::optional<std::string> pick_suggestion_option(const std::optional<SuggestionState>& snapshot, std::size_t index,
                                                  std::uint64_t seq);

// Set while a suggestion is shown, by the pill or by the desktop.
std::atomic<bool>& SUGGESTION_VISIBLE();

// What the pill shows.
struct ShownSuggestion {
  // The typed tail the offered completion extends; none for a phrase.
  std::optional<std::string> typed;
  std::uint64_t seq = 0;
  bool operator==(const ShownSuggestion&) const = default;
};

// What a producer offers, and what it was computed for.
struct SuggestionOffer {
  // The whole word buffer the suggestion answers.
  std::string word;
  // EVENT_SEQ of the key, FIX_GENERATION when the work started.
  std::uint64_t seq = 0;
  std::uint64_t generation = 0;
  bool is_phrase = false;
  // What the pill draws in grey before the offered text.
  std::string typed;
  // Best first, at least one; a phrase has exactly one.
  std::vector<std::string> options;
  // Where the pill goes; none when the caret could not be located.
  std::optional<AnchorBounds> anchor;
};

// Offers the suggestion; does nothing unless word prediction is on, no fix
// runs (nor, for a phrase, an Auto Space decision), EVENT_SEQ and
// FIX_GENERATION are still the offer's and the word buffer still holds its
// word. The desktop is asked first to draw the options beside the caret;
// where it draws none, "suggest-show" goes to the pill, which then measures
// itself and has the window placed, and without an anchor nothing is
// offered. A shown suggestion hides itself after 5 s. Whether it is on
// offer now.
bool show_suggestion(App& app, const SuggestionOffer& offer);

// Takes down the shown suggestion unless it answers a key after `seq`
// (UINT64_MAX: whatever is shown): empties the offer and takes the options
// off the desktop, or sends "suggest-hide" and parks the pill's window.
// Gives what was shown, none when nothing was taken.
std::optional<ShownSuggestion> hide_suggestion(App& app, std::uint64_t seq);

}  // namespace quillora
