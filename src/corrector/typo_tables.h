// Fixed tables of mistakes people often make typing Thai: whole words, and
// pairs of adjacent words where the second is mistyped in a way a word-by-word
// check cannot tell.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace quillora {

// The fixed spelling of a frequent typo, matched on the whole word. Unless chat
// slang is preserved, a variant spelling of a loanword gives its standard
// spelling first.
std::optional<std::string_view> common_typo_fix(std::string_view word, bool preserve_chat_slang);
// With the process-wide PRESERVE_CHAT_SLANG.
std::optional<std::string_view> common_typo_fix(std::string_view word);

struct PhrasePair {
  std::string_view first;
  std::string_view second;
  std::string_view fixed_first;
  std::string_view fixed_second;
};

// Every known mistyped pair, in a fixed order.
std::span<const PhrasePair> phrase_pairs();

// The replacement of two adjacent words when the pair is a known mistake.
std::optional<std::pair<std::string_view, std::string_view>> join_phrase_pairs(
    std::string_view first, std::string_view second);

}  // namespace quillora
