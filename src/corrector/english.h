// English words, acronyms, addresses and identifiers mixed into Thai text:
// the engine leaves them alone, must not take them for Latin letters typed on
// the wrong layout, and restores the usual casing of acronyms.
#pragma once

#include <optional>
#include <string_view>

namespace quillora {

// The usual casing of a known acronym given in lower case ("macos" ->
// "macOS"); none for anything else, an upper-case spelling included.
std::optional<std::string_view> acronym_casing(std::string_view lower_word);

// One word, any ASCII case: an acronym, a word of either English list or one
// of a few everyday and technical words the lists may lack.
bool is_english_word(std::string_view word);

// An address, e-mail, identifier, number or run of punctuation, which no fixer
// touches. A blank token counts as one.
bool is_url_like(std::string_view token);

// Whether every white-space-separated token of a text reads as English,
// technical or already-correct Thai.
bool looks_english(std::string_view text);

}  // namespace quillora
