#include "typing/word_completion.h"

#include <algorithm>

#include "app/app.h"
#include "base/text.h"
#include "memory/word_counts.h"
#include "suggest/word_suggestions.h"
#include "typing/key_synthesis.h"
#include "typing/suggestion_state.h"
#include "typing/typing_state.h"

namespace quillora {
namespace {

std::size_t utf16_units(char32_t c) { return c > 0xFFFF ? 2 : 1; }

// Waits until the text before the caret ends with the last characters of
// `word`, so the pill never shows before the key it answers. An application
// that gives no text at all is not waited for. False when a newer key came
// or the text never caught up.
bool wait_for_typed_key(App& app, std::string_view word, std::uint64_t seq) {
  const std::u32string chars = to_code_points(word);
  const std::size_t tail_chars = std::min(chars.size(), kTypedTailChars);
  const std::string tail = to_utf8(std::u32string_view(chars).substr(chars.size() - tail_chars));
  const auto tail_units = static_cast<std::int64_t>(utf16_length(tail));
  for (int attempt = 1; attempt <= kTypedKeyReads; ++attempt) {
    if (EVENT_SEQ().load() != seq) return false;
    const std::optional<std::string> text = text_before_caret(app.desktop(), tail_units);
    if (text && text->ends_with(tail)) return true;
    if (attempt == 1 && !text) return true;
    app.clock().sleep_for(kTypedKeyReadInterval);
  }
  return false;
}

}  // namespace

std::size_t trailing_mark_units(std::string_view text) {
  const std::u32string chars = to_code_points(text);
  std::size_t units = 0;
  for (auto c = chars.rbegin(); c != chars.rend(); ++c) {
    units += utf16_units(*c);
    if (!is_caret_mark(*c)) break;
  }
  return units;
}

std::optional<WordSnapshot> current_word_snapshot() {
  TapState* state = TAP_STATE().load(std::memory_order_acquire);
  if (state == nullptr) return std::nullopt;
  std::string word = state->copy_word_buffer();
  return WordSnapshot{std::move(word), state->copy_recent_text()};
}

void spawn_read_text_before_caret(App& app, std::string_view feature,
                                  std::move_only_function<void(std::optional<std::string>)> then) {
  app.runtime().spawn_blocking([&app, feature = std::string(feature), then = std::move(then)]() mutable {
    if (!may_work_in_focused_field(app.desktop(), feature)) return;
    std::optional<std::string> text = read_recent_context_job(app.desktop());
    app.runtime().spawn([then = std::move(then), text = std::move(text)]() mutable { then(std::move(text)); });
  });
}

void spawn_read_anchor_bounds(App& app, std::size_t count,
                              std::move_only_function<void(std::optional<AnchorBounds>)> then) {
  app.runtime().spawn_blocking([&app, count, then = std::move(then)]() mutable {
    std::optional<AnchorBounds> anchor = suggestion_anchor_bounds(app.desktop(), static_cast<std::int64_t>(count));
    app.runtime().spawn([then = std::move(then), anchor]() mutable { then(anchor); });
  });
}

void ghost_job(App& app, std::string word, std::uint64_t seq, std::uint64_t generation) {
  if (EVENT_SEQ().load() != seq) return;
  const std::vector<WordSuggestion> completions = word_suggestions(word, word_count_of, kCompletionLimit);
  if (completions.empty() || !may_work_in_focused_field(app.desktop(), "Completion")) {
    (void)hide_suggestion(app, seq);
    return;
  }
  if (!wait_for_typed_key(app, word, seq)) {
    (void)hide_suggestion(app, seq);
    return;
  }
  // A newer key has a job of its own; reading for this one would only hold
  // up the reads that still count.
  if (EVENT_SEQ().load() != seq) return;
  const std::size_t count = trailing_mark_units(word);
  const std::optional<AnchorBounds> anchor = suggestion_anchor_bounds(app.desktop(), static_cast<std::int64_t>(count));
  SuggestionOffer offer{.word = std::move(word),
                        .seq = seq,
                        .generation = generation,
                        .is_phrase = false,
                        .typed = completions.front().typed,
                        .options = {},
                        .anchor = anchor};
  for (const WordSuggestion& completion : completions) offer.options.push_back(completion.insert);
  // Without an anchor only a desktop that draws the options can offer them.
  if (!show_suggestion(app, offer) && !anchor) (void)hide_suggestion(app, seq);
}

}  // namespace quillora
