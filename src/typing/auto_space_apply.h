// Puts an Auto Space fix into the application: the desktop replaces the word
// just typed (with the Space that ended it and whatever the user typed after
// it) only while it still stands right before the caret; then the fix is
// reported like the shortcut fix. Also the small operation of the decision
// flow on the typed text.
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
inline constexpr std::chrono::milliseconds kAutoFixHudIdle{1100};

// What the user typed after the word and its Space, when the text before
// the caret ends with them: at most 30 characters without white space.
std::optional<std::string> text_typed_after_word(std::string_view text, std::string_view word);

// Replaces fix.original (and, with_space, the Space and the `tail` typed
// after it, or the longer tail typed by the time of the replacement) with
// fix.fixed (and the same). Only while EVENT_SEQ still equals `seq` at the
// start, no other flow holds FIX_IN_PROGRESS, and the text before the caret
// can be read, outside a terminal, and still ends with what is to be replaced. True when the fix landed and was
// reported; otherwise the text is as the user left it. Blocks on the
// application; run it in a runtime task.
bool apply_auto_fix(App& app, const FixResult& fix, std::string_view tail, std::uint64_t seq, bool with_space);

}  // namespace quillora
