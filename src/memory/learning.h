// Learning the user's typos from AI fixes: every word a model changed only a
// little, that was not a known word, becomes a remembered typo, so that the
// offline fix replaces it next time. Model answers are unreliable (labels,
// apologies, translations), so an answer must first pass is_plausible_fix,
// which the AI steps also use on their own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "memory/typo_memory.h"

namespace quillora {

// Whether a model's answer can be a fix of its input at all: not empty, no
// line break the input lacks, no echoed label, a length within bounds of the
// input's, and no switch of script unless the input was typed on the wrong
// keyboard layout.
bool is_plausible_fix(std::string_view input, std::string_view answer);

// A Thai dictionary word, a text that cuts completely into trusted words, or
// an English word.
bool is_known_token(std::string_view word);

// (typed part, fixed part): the differing middle of two texts, when it looks
// like one learnable word: 2 to 16 characters each, lengths within 4, no
// white space, not starting with a Thai mark, the typed part not known.
using LearnedPair = std::pair<std::string, std::string>;
std::optional<LearnedPair> diff_word_pair(std::string_view typed, std::string_view fixed);

// The pairs an AI fix teaches, in text order; empty for an implausible answer.
std::vector<LearnedPair> learnable_pairs(std::string_view typed_text, std::string_view fixed_text);

// Remembers the pairs of an AI fix of `typed_text`: a known typed word gets
// the newer fix and one more count. The memory is touched only when there is
// something to learn.
void learn_from_correction(TypoMemory& memory, std::string_view typed_text, std::string_view fixed_text);
// The same on TYPO_MEMORY.
void learn_from_correction(std::string_view typed_text, std::string_view fixed_text);

}  // namespace quillora
