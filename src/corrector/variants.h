// Informal and variant spellings of everyday loanwords, as people type them
// in chat.
#pragma once

#include <optional>
#include <string_view>

namespace quillora {

// The standard spelling of a known variant, matched on the whole word.
std::optional<std::string_view> standard_spelling(std::string_view word);

// A known variant, or one of a few more chat-slang spellings.
bool is_variant_spelling(std::string_view word);

}  // namespace quillora
