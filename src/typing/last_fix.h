// The last fix applied in another application, kept in memory so that the
// undo shortcut can take it back once.
#pragma once

#include <optional>
#include <string>

namespace quillora {

// The replaced text, its replacement, and whether a space typed after the
// word follows the replacement (the fix replaced the word with its Space).
struct LastFix {
  std::string original;
  std::string replacement;
  bool with_space = false;
};

// The newest fix replaces the record.
void record_last_fix(std::string original, std::string replacement, bool with_space);
// Takes the record out (empty afterwards); none when there is none.
std::optional<LastFix> take_last_fix();
// Keeps a taken record again (after a failed undo) unless a newer fix was
// recorded meanwhile.
void put_back_last_fix(LastFix fix);

}  // namespace quillora
