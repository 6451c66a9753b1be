// Typing into other applications with synthesised key events: single
// keystrokes with modifiers, key events that carry a ready-made text, the
// wait for the user's modifier keys to come up, and the Thai marks that do
// not move the caret.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "desktop/desktop.h"
#include "runtime/clock.h"

namespace quillora {

// The one failure of key synthesis: the desktop could not make an event.
inline constexpr std::string_view kEventCreationFailed = "ไม่สามารถสร้าง CGEvent ได้";

// Between a tap's key-down and key-up.
inline constexpr std::chrono::milliseconds kKeyTapHold{15};
// After a flow's last synthesised key, before it lets the typing tap watch
// keys again, so that key is never taken for one of the user's.
inline constexpr std::chrono::milliseconds kSynthesisedKeysSettle{60};

// The modifiers the release wait waits for: Shift, Control, Option, Command
// (not Caps Lock, not Fn).
inline constexpr std::uint64_t kHeldModifierMask = kFlagShift | kFlagControl | kFlagOption | kFlagCommand;

using KeyResult = std::expected<void, std::string>;

// A key-down, 15 ms, and a key-up, both with exactly these flags. Blocks for
// the 15 ms on the clock; a flow awaits one tap before the next.
KeyResult tap_key(Desktop& desktop, Clock& clock, std::uint16_t key_code, std::uint64_t flags);

// One key-down and one key-up with key code 0 and no flags, each carrying
// the whole text; an empty text posts nothing. Does not wait.
KeyResult type_unicode_text(Desktop& desktop, std::string_view text);

// Waits until none of the modifiers is held, at most about `limit`, then 15
// ms more, so that keys synthesised next do not combine with the user's.
void wait_modifiers_released(Desktop& desktop, Clock& clock, Duration limit);

// The Thai vowel and tone marks that share the caret position of the
// character before them: U+0E31, U+0E34..U+0E3A, U+0E47..U+0E4E.
bool is_caret_mark(char32_t c);
// The Thai marks that stay with the character before them, wherever a text
// is cut: the caret marks and U+0E33.
bool is_cluster_mark(char32_t c);

}  // namespace quillora
