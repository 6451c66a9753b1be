// Watches every key press and mouse click on the display (XInput 2 raw
// events on the root window), whoever has the focus, and can take chosen
// keys away from the focused application for as long as they are held.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "desktop/x11/modifiers.h"

namespace quillora::x11 {

struct InputEvent {
  // A modifier key (Shift, Control, Alt, Super, Caps Lock...) pressed or let
  // go is no key press of its own: it changes the modifiers held, which
  // FlagsChanged reports.
  enum class Kind { KeyDown, FlagsChanged, LeftMouseDown, RightMouseDown };
  Kind kind = Kind::KeyDown;
  // Keys only: the X11 key code, the keysym it gives in the active layout
  // group with the modifiers held, and the text it types (UTF-8, empty when
  // it types none).
  unsigned keycode = 0;
  std::uint32_t keysym = 0;
  std::string text;
  Modifiers modifiers;
  int group = 0;
  // The place of the event among all the events of the connection, and of
  // the last one already received when this one was taken: the ones in
  // between came before anything was done for this one.
  std::uint64_t index = 0;
  std::uint64_t received_through = 0;
  // A press of a held key: the application has lost the focus to the hold
  // until the press is answered.
  bool held = false;
};

// What becomes of a key press. Drop only takes effect for a held key.
enum class Verdict { Pass, Drop };

class KeyListener {
 public:
  using Callback = std::function<Verdict(const InputEvent&)>;

  // Opens a connection of its own; fails without XInput 2.2 or XKB.
  static std::expected<std::unique_ptr<KeyListener>, std::string> open();
  ~KeyListener();
  KeyListener(const KeyListener&) = delete;
  KeyListener& operator=(const KeyListener&) = delete;

  // Calls `callback` for every event, on the calling thread, until stop().
  // A stop() that came before returns at once; run() may be called again.
  void run(const Callback& callback);
  // Any thread.
  void stop();

  // Takes the presses of `keycode` with exactly `modifiers` held (Caps Lock
  // and Num Lock aside), or with any modifiers when none are given, away
  // from the focused application. Each press still goes to the callback
  // first: the ones it passes are replayed to the application, the ones it
  // drops never reach it. Fails when another program holds the key. Any
  // thread; holding a held key again changes nothing. The keyboard waits
  // for each held press to be answered, so hold keys only while run() runs:
  // when it returns every key is released.
  std::expected<void, std::string> hold_key(unsigned keycode, std::optional<Modifiers> modifiers);
  void release_key(unsigned keycode);

  struct Impl;

 private:
  explicit KeyListener(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillora::x11
