// What the typing tap's callback starts after a key or a click, and the two
// small tests it makes on keys and texts. Everything here returns at once:
// each starter copies what it hands over, starts the work elsewhere and
// drops its handle; nothing waits for, joins or cancels the work.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "typing/follow_up_work.h"

namespace quillora {

class App;

// Return, Tab, Escape, keypad Enter, Home, Page Up, Forward Delete, End,
// Page Down and the arrows.
bool is_navigation_key(std::uint16_t key_code);
// Whether the text's last character is a letter, the Thai vowel and tone
// marks included.
bool ends_with_letter(std::string_view text);

// The model server is asked to keep its model loaded at most this often.
inline constexpr std::chrono::seconds kKeepWarmInterval{240};

// Seconds since 1970 when the last warm-up was started.
std::atomic<std::uint64_t>& LAST_WARM_SECS();
// Whether the keep-warm interval has passed at `now_secs`; take_warm_up_turn
// also claims the turn. The typing tap's keep-warm and the warm-up after a
// failed phrase prediction share the one interval, so a server that never
// answers is not sent a warm-up for every pause in typing.
bool warm_up_due(std::uint64_t now_secs);
bool take_warm_up_turn(std::uint64_t now_secs);

class FollowUps {
 public:
  FollowUps(App& app, FollowUpWork& work) : app_(app), work_(work) {}

  // Only while a suggestion is shown.
  void spawn_hide_suggestion(std::uint64_t seq);
  void spawn_ghost_job(std::uint64_t seq, std::string word);
  // Only for a word of 2 or more characters.
  void spawn_record_typed_word(std::string word);
  void spawn_ghost_text_task(std::uint64_t seq);
  void spawn_auto_fix_task(std::string word, std::string recent, std::uint64_t seq);
  // For the key that EVENT_SEQ counted last.
  void spawn_pause_fix_task();
  // Types an accepted suggestion on a thread of its own; when none can be
  // started, releases FIX_IN_PROGRESS, which the accept took.
  void spawn_ghost_insert_thread(std::string text);
  // Starts the model server's warm-up at a Medium or High typo level, at most
  // once in 240 s; with require_local only for a server on this machine.
  void ollama_keep_warm(bool require_local);

 private:
  App& app_;
  FollowUpWork& work_;
};

}  // namespace quillora
