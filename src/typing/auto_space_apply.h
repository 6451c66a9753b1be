// Types an Auto Space fix into the application: selects the word just typed
// (with the Space that ended it) by Shift+Left presses, pastes the fix over
// it through the clipboard and puts the caret back after whatever the user
// typed meanwhile; then reports the fix like the shortcut fix does. Also
// the two small operations of the decision flow on the typed text.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "settings/fix_result.h"

namespace quillora {

class App;

// Text typed after the word's Space that the fix may step over.
inline constexpr std::size_t kMaxTailChars = 30;
// Between the paste and the first Right press.
inline constexpr std::chrono::milliseconds kAutoFixPasteSettle{30};
inline constexpr std::chrono::milliseconds kAutoFixHudIdle{1100};

// What the user typed after the word and its Space, when the text before
// the caret ends with them: at most 30 characters without white space.
std::optional<std::string> text_typed_after_word(std::string_view text, std::string_view word);

// Replaces fix.original (and, with_space, the Space and the `tail` typed
// after it) with fix.fixed (and a Space). Only while EVENT_SEQ still equals
// `seq`, no other flow holds FIX_IN_PROGRESS, and the text before the caret
// can be read, outside a terminal, and still ends with what is to be
// replaced. True when
// the fix was typed and reported. Blocks on its key presses; run it in a
// runtime task.
bool apply_auto_fix(App& app, const FixResult& fix, std::string_view tail, std::uint64_t seq, bool with_space);

}  // namespace quillora
