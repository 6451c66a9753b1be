// Word completions next to the caret: for each key that changes the word
// being typed, up to three completions of it, offered in the pill once the
// application shows the key. Also the reads of the focused field that the
// phrase prediction shares, run on the pool for blocking work with their
// result handed on to a task.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "typing/accessibility.h"

namespace quillora {

class App;

inline constexpr std::size_t kCompletionLimit = 3;
// The end of the word that must show before the caret before the pill does.
inline constexpr std::size_t kTypedTailChars = 4;
inline constexpr int kTypedKeyReads = 6;
inline constexpr std::chrono::milliseconds kTypedKeyReadInterval{15};

// UTF-16 units of the last character that is not a caret mark, together
// with the caret marks after it; 0 for an empty text.
std::size_t trailing_mark_units(std::string_view text);

struct WordSnapshot {
  std::string word;
  std::string recent;
};
// Copies of the word buffer and the recent text, each under its own lock;
// none before the typing tap has its state.
std::optional<WordSnapshot> current_word_snapshot();

// Reads the text before the caret (200 units) on the pool for blocking
// work, then runs `then` with it as a task; `then` never runs where
// `feature` may not work (may_work_in_focused_field).
void spawn_read_text_before_caret(App& app, std::string_view feature,
                                  std::move_only_function<void(std::optional<std::string>)> then);
// Reads the anchor of the last `count` units before the caret on the pool
// for blocking work, then runs `then` with it as a task.
void spawn_read_anchor_bounds(App& app, std::size_t count,
                              std::move_only_function<void(std::optional<AnchorBounds>)> then);

// The completion job of the key `seq`: `word` is the word buffer right after
// that key, `generation` FIX_GENERATION when the job was queued. Blocks on
// the focused application for up to six short reads; reports nothing.
// Offers nothing in a field whose text cannot be read or in a terminal.
void ghost_job(App& app, std::string word, std::uint64_t seq, std::uint64_t generation);

}  // namespace quillora
