// Auto Space: the word the user has just typed in another application is
// fixed without being asked, after a pause in the middle of the word or as
// soon as a Space ends it. This decides whether a fix is wanted and which,
// makes sure the user has not typed on where the fix would land, and hands
// it to the apply step.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "corrector/words.h"
#include "settings/settings.h"
#include "typing/auto_space_ai.h"

namespace quillora {

class App;

// How long the user must not type before the word is looked at.
inline constexpr std::chrono::milliseconds kPauseFixDelay{1500};

// What Auto Space makes of one typed word. A word of Thai and Latin letters
// is converted whole, when it is a known word in one layout, or left alone.
TypedTextVerdict verdict_for_word(AiMode mode, std::string_view word);

// After a pause only a layout conversion, the candidates for a finished
// word and, at the Max level, a kept word of more than three characters are
// used; every other verdict becomes Nothing.
TypedTextVerdict filter_after_pause(AiMode mode, std::string_view word, TypedTextVerdict verdict);

// Once 1.5 s have passed without a key since key `seq`, runs auto_fix_flow
// on the word being typed, unless a fix runs or Auto Space was turned off.
// Returns at once; the wait holds no worker.
void pause_fix_task(App& app, std::uint64_t seq, AutoSpaceAiOptions options = {});

// Fixes `word`, typed up to key `seq` (the Space, or the last key before
// the pause); `recent` is the recent text before it. Blocks on the model,
// the reads and the keys; run it in a runtime task.
void auto_fix_flow(App& app, std::string word, std::string recent, std::uint64_t seq, bool after_pause,
                   const AutoSpaceAiOptions& options = {});

}  // namespace quillora
