// Thai text typed on a keyboard often has its marks in an order that renders
// the same but compares differently (a tone mark before an upper vowel), or
// doubled by a repeated key press. Normalising puts them in one order first.
#pragma once

#include <string>
#include <string_view>

namespace quillora {

// Two เ become แ, ํ with า becomes ำ, a repeated upper/lower mark is kept
// once, a tone mark goes after an upper or lower vowel and before ำ.
std::string normalize_thai(std::string_view text);

}  // namespace quillora
