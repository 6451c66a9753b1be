// The suggestion on offer: what Tab and Cmd+1..3 type while the pill shows
// it. The producers that offer suggestions and the pill that shows them set
// it; the typing tap reads it when a key may accept.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillora {

struct SuggestionState {
  // What Tab types: the first option.
  std::string insert;
  // What Cmd+1..3 type, best first; empty for a phrase.
  std::vector<std::string> options;
  // EVENT_SEQ at the key press the suggestion answers.
  std::uint64_t seq = 0;
  bool is_phrase = false;
};

// What the pill shows: the typed tail that the offered completion extends
// (none for a phrase) and the seq the suggestion answers.
struct ShownSuggestion {
  std::optional<std::string> typed;
  std::uint64_t seq = 0;
};

// Replaces what is on offer (none: nothing). While something is, the
// installed typing tap may drop Tab and Cmd+1..3.
void set_suggestion_state(std::optional<SuggestionState> state);
std::optional<SuggestionState> snapshot_suggestion_state();

// Option `index` of a word suggestion answering `seq`; none for a phrase,
// another seq or an index past the options.
std::optional<std::string> pick_suggestion_option(const std::optional<SuggestionState>& snapshot, std::size_t index,
                                                  std::uint64_t seq);

// Set while the pill shows a suggestion.
std::atomic<bool>& SUGGESTION_VISIBLE();

}  // namespace quillora
