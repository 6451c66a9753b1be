/*
 * Posts each keystroke or text as a key-down and key-up pair, giving up at the first event the
 * desktop refuses, and classifies Thai marks by code point.
 */
#include "typing/key_synthesis.h"

#include "base/text.h"

namespace quillora {
namespace {

constexpr std::chrono::milliseconds kModifierPoll{8};

KeyResult post(Desktop& desktop, const KeyEvent& event) {
  if (!desktop.post_key_event(event)) return std::unexpected(std::string(kEventCreationFailed));
  return {};
}

}  // namespace

KeyResult tap_key(Desktop& desktop, Clock& clock, std::uint16_t key_code, std::uint64_t flags) {
  // A failed key-down returns at once, with no hold and no key-up.
  if (auto down = post(desktop, KeyEvent{.key_code = key_code, .down = true, .flags = flags, .text = {}}); !down) return down;
  clock.sleep_for(kKeyTapHold);
  return post(desktop, KeyEvent{.key_code = key_code, .down = false, .flags = flags, .text = {}});
}

KeyResult type_unicode_text(Desktop& desktop, std::string_view text) {
  if (text.empty()) return {};
  const std::u16string units = to_utf16(text);
  if (auto down = post(desktop, KeyEvent{.key_code = 0, .down = true, .flags = 0, .text = units}); !down) return down;
  return post(desktop, KeyEvent{.key_code = 0, .down = false, .flags = 0, .text = units});
}

void wait_modifiers_released(Desktop& desktop, Clock& clock, Duration limit) {
  const TimePoint deadline = clock.now() + limit;
  // The deadline is tested before each sleep, so the wait can overrun `limit` by about one poll.
  // It also ends with modifiers still held, and the caller is not told.
  while ((desktop.modifier_flags() & kHeldModifierMask) != 0 && clock.now() < deadline) {
    clock.sleep_for(kModifierPoll);
  }
  clock.sleep_for(kKeyTapHold);
}

bool is_caret_mark(char32_t c) { return c == 0x0E31 || (c >= 0x0E34 && c <= 0x0E3A) || (c >= 0x0E47 && c <= 0x0E4E); }

// U+0E33 is kept out of the caret marks but must not be cut from its consonant.
bool is_cluster_mark(char32_t c) { return c == 0x0E33 || is_caret_mark(c); }

}  // namespace quillora
