// After a fix that converted a word typed in the wrong keyboard layout, the
// active layout follows the script of the replacement, since the user will
// most likely go on typing in it. Only keyboard layouts are ever selected,
// never input methods, and every failure leaves the layout as it was.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "desktop/desktop.h"

namespace quillora {

class App;

// "th" when the last word of `typed` is Latin letters (two or more
// characters, no Thai) and that of `replacement` Thai (two or more Thai
// characters, no Latin letter); "en" the other way round; none otherwise.
std::optional<std::string_view> layout_language_after_fix(std::string_view typed, std::string_view replacement);

// Decides from the last words and, when a switch is due, has the main
// thread select a layout for the language. Returns at once.
void switch_layout_after_fix(App& app, std::string_view typed, std::string_view replacement);

// An enabled keyboard layout for "th" or "en": an exact id first, else the
// first layout that looks like one.
std::optional<std::string> input_source_for_language(Desktop& desktop, std::string_view language);

// Selects input_source_for_language. Logs only a switch made.
void select_input_source(Desktop& desktop, std::string_view language);

// The text the keys that typed `text` type in the layout of `language`.
std::string typed_in_layout(std::string_view language, std::string_view text);

// Logs a switch of the layout to the input source `id`.
void log_layout_switch(std::string_view id);

}  // namespace quillora
