// Typing the suggestion the user accepted (Tab or Cmd+1..3) into the
// focused application, on the accept's own thread: a few key events that
// each carry a piece of the text, then the glow over the completed word and
// its count for later completions.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillora {

class App;
class FollowUpWork;

// UTF-16 units one key event of an accept carries at most.
inline constexpr std::size_t kAcceptChunkUnits = 20;
// How long the accept waits for the application's text to show what it
// typed, looking this often.
inline constexpr std::chrono::milliseconds kAcceptLandLimit{1000};
inline constexpr std::chrono::milliseconds kAcceptLandStep{20};

// The text in the pieces it is typed in: each character with the Thai marks
// after it stays whole, and they are grouped in order into pieces of at most
// 20 UTF-16 units (one that alone is longer is a piece of its own).
std::vector<std::string> accept_chunks(std::string_view text);

// The accept's thread, with FIX_IN_PROGRESS already taken by the tap: takes
// the pill down through `work`, types `text` piece by piece and releases the
// flag 60 ms after the last piece. Then it glows over the completed word
// (the typed tail the pill showed and the text) and counts it through
// `work`; a phrase only glows. A piece that cannot be typed ends the typing
// and is logged; nothing glows or is counted then. Nor when the text before
// the caret does not come to end with the completed word (and the keys the
// user typed on since) within kAcceptLandLimit: the keys went elsewhere.
void ghost_insert_thread(App& app, FollowUpWork& work, std::string_view text);

}  // namespace quillora
