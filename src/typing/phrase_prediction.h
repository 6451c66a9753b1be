// Phrase prediction: after a pause in typing, the local model server
// continues the text before the caret, and a short clean phrase of its answer
// is offered in the pill. The text never leaves the machine: only a server on
// the loopback interface is asked, and only at a typo level above Low.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ai/ollama.h"

namespace quillora {

class App;

// Only the last key of a burst, still unanswered after this, asks the model.
inline constexpr std::chrono::milliseconds kPhrasePause{600};
inline constexpr std::size_t kPhraseMaxChars = 40;
// A Thai phrase may end at a space from this many characters on.
inline constexpr std::size_t kThaiPhraseMinChars = 8;
// A phrase found within this many last characters of the prompt only
// repeats it.
inline constexpr std::size_t kEchoTailChars = 40;

// The phrase to offer from the model's answer to `prompt`: its first
// non-blank line, cut at 40 characters, at a sentence end, or (Thai) at a
// space after 8 characters; none when nothing is left, when a Thai prompt
// gets no Thai, when it only repeats the prompt's end, or when it holds a
// control or format character (typed, such a character could act as a key).
// Keeps one leading space when the answer starts a new word after a Latin
// letter or digit.
std::optional<std::string> filter_phrase_output(std::string_view answer, std::string_view prompt);

// The prediction of the key `seq`, started with FIX_GENERATION `generation`:
// waits 600 ms, then asks the model only while nothing has happened since
// the key. A failed request is followed by one warm-up request, at most
// once per keep-warm interval shared with the typing tap's keep-warm.
// Reports nothing.
void ghost_text_task(App& app, std::uint64_t seq, std::uint64_t generation, OllamaOptions options = {});

}  // namespace quillora
