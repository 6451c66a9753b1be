// The engine's front door: the offline fix of a whole text, word by word, and
// the Auto Space verdict on one typed word.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "settings/settings.h"

namespace quillora {

// Replaces the user's remembered typos in a text, each white-space-separated
// word as a whole, white space kept as it is. The personal typo memory
// provides it; the engine cannot depend on the memory, which builds on it.
using ApplyPersonalTypos = std::function<std::string(std::string_view text)>;

struct FixedWords {
  std::string text;
  bool layout_changed = false;  // some word was converted between layouts
  bool operator==(const FixedWords&) const = default;
};

// The remembered typos first, then every word through fix_word; every
// white-space character stays where it was.
FixedWords fix_words(std::string_view text, const ApplyPersonalTypos& apply_personal_typos);

// Appends the fixed form of one word (non-empty, no white space): a
// wrong-layout conversion (which sets `layout_changed`, never clears it), an
// English typo fix against the common English words, or the Thai correction.
void fix_word(std::string_view word, std::string& out, bool& layout_changed);

// Weighted Damerau-Levenshtein distance on a US keyboard: neighbouring keys,
// vowels confused with vowels, doubled letters and swapped pairs are cheap.
float qwerty_distance(std::string_view word, std::string_view candidate);

// Engine labels of an Auto Space fix.
inline constexpr std::string_view kAutoSpaceEngine = "auto-space";
inline constexpr std::string_view kAutoLayoutEngine = "auto-layout";

struct TypedTextVerdict {
  // No change, and nothing for an AI to do.
  struct Nothing {
    bool operator==(const Nothing&) const = default;
  };
  // A replacement to paste, with the engine label to record.
  struct Fixed {
    std::string text;
    std::string_view engine;
    bool operator==(const Fixed&) const = default;
  };
  // The typed text, or its offline-fixed form, for an AI to fix.
  struct Keep {
    std::string text;
    bool operator==(const Keep&) const = default;
  };
  // Spelling candidates for an AI to choose from, best first.
  struct SplitCandidates {
    std::vector<std::string> texts;
    bool operator==(const SplitCandidates&) const = default;
  };
  struct SegmentCandidates {
    std::vector<std::string> texts;
    bool operator==(const SegmentCandidates&) const = default;
  };

  std::variant<Nothing, Fixed, Keep, SplitCandidates, SegmentCandidates> value;
  bool operator==(const TypedTextVerdict&) const = default;
};

// The verdict on one typed word at a typo level. Offline only a changed text
// is used; the AI levels also hand on words the offline fix cannot settle.
TypedTextVerdict suggest_for_text(AiMode mode, std::string_view text,
                                  const ApplyPersonalTypos& apply_personal_typos);

}  // namespace quillora
