// Keys out: synthetic key presses (XTest) that reach the focused
// application as a keyboard's would, and text typed through spare key codes
// given the text's characters for the time of the press.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/x11/modifiers.h"
#include "runtime/clock.h"

namespace quillora::x11 {

struct KeyPosterOptions {
  // How long a spare key keeps a character after its release: applications
  // read the keyboard map when they handle the key, and a map restored
  // before a busy application got to it makes it type nothing or another
  // character.
  Duration restore_delay = std::chrono::milliseconds(50);
  // At most this many spare key codes are used at once, so other programs
  // that type the same way still find some.
  unsigned max_spare_keys = 16;
};

class KeyPoster {
 public:
  // Opens a connection of its own; fails without XTest.
  static std::expected<std::unique_ptr<KeyPoster>, std::string> open(Clock& clock, KeyPosterOptions options = {});
  ~KeyPoster();
  KeyPoster(const KeyPoster&) = delete;
  KeyPoster& operator=(const KeyPoster&) = delete;

  // The key code that gives `keysym` in the keyboard map, none when no key
  // gives it.
  std::optional<unsigned> keycode_for(std::uint32_t keysym);

  // Presses or releases one key. The press carries exactly `modifiers`:
  // it first presses those that are not held, and lets go of the other
  // modifiers the user holds around it; the release lets the pressed ones
  // go again after the key. Caps Lock and Num Lock are left as they are.
  std::expected<void, std::string> post_key(unsigned keycode, bool down, const Modifiers& modifiers);

  // Types `text` (UTF-8) into the focused application at once, whatever
  // the layout and the modifiers the user holds: line feeds as Return, tabs
  // as Tab, backspace, escape and delete as their keys. Waits only when the
  // text has more distinct characters than there are spare keys; each spare
  // key is given back on another thread the restore delay after its last
  // press.
  std::expected<void, std::string> type_text(std::string_view text);

  // The modifiers held now, by the user or by posted keys.
  Modifiers held_modifiers();

  // Waits until the key is up on every keyboard, at most `limit`; false
  // when it was still down.
  bool wait_until_released(unsigned keycode, Duration limit);

  struct Impl;

 private:
  explicit KeyPoster(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The keysym that types `c`.
std::uint32_t keysym_for_character(char32_t c);

}  // namespace quillora::x11
