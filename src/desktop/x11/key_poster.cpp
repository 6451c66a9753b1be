#include "desktop/x11/key_poster.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "base/text.h"

// Last: Xlib defines names such as None and Bool as macros.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace quillora::x11 {

std::uint32_t keysym_for_character(char32_t c) {
  switch (c) {
    case U'\n':
    case U'\r':
      return XK_Return;
    case U'\t':
      return XK_Tab;
    case U'\b':
      return XK_BackSpace;
    case 0x1B:
      return XK_Escape;
    case 0x7F:
      return XK_Delete;
    default:
      break;
  }
  // Latin-1 keysyms are the printable code points themselves; every other
  // character, control characters included, has its Unicode keysym.
  if ((c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c < 0x100)) return c;
  return 0x01000000 | c;
}

struct KeyPoster::Impl {
  // A spare key code and the keysym it types for now (none when it is
  // free), with the time of its last press.
  struct SpareKey {
    unsigned code = 0;
    KeySym keysym = NoSymbol;
    TimePoint pressed{};
  };

  Clock& clock;
  KeyPosterOptions options;
  std::mutex mutex;  // guards the connection and the fields below
  DisplayPtr display;
  std::optional<ModifierMap> modifier_map;
  // Modifier keys pressed for a posted key, let go with its release.
  std::vector<unsigned> pressed_modifiers;
  std::vector<SpareKey> spares;
  // Gives spare keys back once no application may still read them.
  std::condition_variable mapped;
  bool closing = false;
  std::thread restorer;

  Impl(Clock& clock, KeyPosterOptions options) : clock(clock), options(options) {}

  ~Impl() {
    if (!restorer.joinable()) return;
    {
      std::lock_guard lock(mutex);
      closing = true;
    }
    mapped.notify_all();
    restorer.join();
    for (SpareKey& key : spares) {
      if (key.keysym != NoSymbol) set_keysym(key.code, NoSymbol);
    }
    XSync(display.get(), False);
  }

  // Key codes without any keysym, from the top of the range down.
  std::vector<unsigned> spare_keycodes() {
    Display* x = display.get();
    int min = 0;
    int max = 0;
    XDisplayKeycodes(x, &min, &max);
    int per_key = 0;
    KeySym* map = XGetKeyboardMapping(x, static_cast<KeyCode>(min), max - min + 1, &per_key);
    std::vector<unsigned> spare;
    if (!map) return spare;
    for (int code = max; code >= min && spare.size() < options.max_spare_keys; --code) {
      bool empty = true;
      for (int i = 0; i < per_key; ++i) empty = empty && map[(code - min) * per_key + i] == NoSymbol;
      if (empty) spare.push_back(static_cast<unsigned>(code));
    }
    XFree(map);
    return spare;
  }

  void set_keysym(unsigned keycode, KeySym keysym) {
    // Both shift levels, so that Shift and Caps Lock change nothing.
    KeySym levels[2] = {keysym, keysym};
    XChangeKeyboardMapping(display.get(), static_cast<int>(keycode), 2, levels, 1);
  }

  bool any_mapped() const {
    return std::ranges::any_of(spares, [](const SpareKey& key) { return key.keysym != NoSymbol; });
  }

  // A key that types `keysym` in this batch (`used` holds the batch's keys):
  // one that already types it, else a free one, else one whose character no
  // application can still be reading. None when all are too fresh.
  SpareKey* key_for(KeySym keysym, const std::vector<unsigned>& used, TimePoint now) {
    for (SpareKey& key : spares) {
      if (key.keysym == keysym) return &key;
    }
    SpareKey* found = nullptr;
    for (SpareKey& key : spares) {
      if (std::ranges::find(used, key.code) != used.end()) continue;
      if (key.keysym == NoSymbol) {
        found = &key;
        break;
      }
      if (!found && key.pressed + options.restore_delay <= now) found = &key;
    }
    if (found) {
      set_keysym(found->code, keysym);
      found->keysym = keysym;
    }
    return found;
  }

  TimePoint earliest_restore() const {
    TimePoint due = TimePoint::max();
    for (const SpareKey& key : spares) {
      if (key.keysym != NoSymbol) due = std::min(due, key.pressed + options.restore_delay);
    }
    return due;
  }

  // The restorer's body: it sleeps while nothing is mapped.
  void restore_when_due() {
    std::unique_lock lock(mutex);
    for (;;) {
      mapped.wait(lock, [&] { return closing || any_mapped(); });
      if (closing) return;
      const TimePoint now = clock.now();
      const TimePoint due = earliest_restore();
      if (now < due) {
        lock.unlock();
        clock.sleep_for(due - now);
        lock.lock();
        continue;
      }
      for (SpareKey& key : spares) {
        if (key.keysym == NoSymbol || key.pressed + options.restore_delay > now) continue;
        set_keysym(key.code, NoSymbol);
        key.keysym = NoSymbol;
      }
      XSync(display.get(), False);
    }
  }

  // Lets go of the keys that hold modifiers other than `wanted` (X11
  // modifier bits), so that a posted key carries exactly its own; answers
  // them, to be pressed again right after. Caps Lock and Num Lock stay.
  std::vector<unsigned> release_held_modifiers(unsigned wanted) {
    Display* x = display.get();
    XkbStateRec state{};
    XkbGetState(x, XkbUseCoreKbd, &state);
    const unsigned unwanted = state.base_mods & ~wanted & ~(LockMask | modifier_map->num_lock_mask());
    std::vector<unsigned> released;
    if (unwanted == 0) return released;
    char down[32] = {};
    XQueryKeymap(x, down);
    XModifierKeymap* map = XGetModifierMapping(x);
    if (!map) return released;
    for (int index = 0; index < 8; ++index) {
      if ((unwanted & (1U << index)) == 0) continue;
      for (int k = 0; k < map->max_keypermod; ++k) {
        const KeyCode code = map->modifiermap[index * map->max_keypermod + k];
        if (code == 0 || (down[code / 8] & (1 << (code % 8))) == 0) continue;
        if (std::ranges::find(released, code) != released.end()) continue;
        XTestFakeKeyEvent(x, code, False, CurrentTime);
        released.push_back(code);
      }
    }
    XFreeModifiermap(map);
    return released;
  }

  void press_again(const std::vector<unsigned>& released) {
    for (const unsigned code : released) XTestFakeKeyEvent(display.get(), code, True, CurrentTime);
  }
};

std::expected<std::unique_ptr<KeyPoster>, std::string> KeyPoster::open(Clock& clock, KeyPosterOptions options) {
  auto display = open_display();
  if (!display) return std::unexpected(display.error());
  int event = 0;
  int error = 0;
  int major = 0;
  int minor = 0;
  if (!XTestQueryExtension(display->get(), &event, &error, &major, &minor)) {
    return std::unexpected(std::string("the X server has no XTest extension"));
  }
  auto impl = std::make_unique<Impl>(clock, options);
  impl->modifier_map.emplace(display->get());
  impl->display = std::move(*display);
  return std::unique_ptr<KeyPoster>(new KeyPoster(std::move(impl)));
}

KeyPoster::KeyPoster(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

KeyPoster::~KeyPoster() = default;

std::optional<unsigned> KeyPoster::keycode_for(std::uint32_t keysym) {
  std::lock_guard lock(impl_->mutex);
  const KeyCode code = XKeysymToKeycode(impl_->display.get(), keysym);
  return code == 0 ? std::nullopt : std::optional<unsigned>(code);
}

std::expected<void, std::string> KeyPoster::post_key(unsigned keycode, bool down, const Modifiers& modifiers) {
  std::lock_guard lock(impl_->mutex);
  Display* x = impl_->display.get();
  if (down) {
    XkbStateRec state{};
    XkbGetState(x, XkbUseCoreKbd, &state);
    const Modifiers held = impl_->modifier_map->from_state(state.mods);
    const std::pair<bool, KeySym> wanted[] = {{modifiers.shift && !held.shift, XK_Shift_L},
                                              {modifiers.control && !held.control, XK_Control_L},
                                              {modifiers.alt && !held.alt, XK_Alt_L},
                                              {modifiers.super && !held.super, XK_Super_L}};
    for (const auto& [press, keysym] : wanted) {
      if (!press) continue;
      const KeyCode code = XKeysymToKeycode(x, keysym);
      if (code == 0) return std::unexpected(std::string("the keyboard map has no key for ") + XKeysymToString(keysym));
      XTestFakeKeyEvent(x, code, True, CurrentTime);
      impl_->pressed_modifiers.push_back(code);
    }
    const std::vector<unsigned> released = impl_->release_held_modifiers(impl_->modifier_map->to_state(modifiers));
    XTestFakeKeyEvent(x, keycode, True, CurrentTime);
    // The application reads the modifiers with the press: the user's keys
    // stand again at once, as the user holds them.
    impl_->press_again(released);
  } else {
    XTestFakeKeyEvent(x, keycode, False, CurrentTime);
    for (const unsigned code : impl_->pressed_modifiers) XTestFakeKeyEvent(x, code, False, CurrentTime);
    impl_->pressed_modifiers.clear();
  }
  XSync(x, False);
  return {};
}

std::expected<void, std::string> KeyPoster::type_text(std::string_view text) {
  std::vector<KeySym> keysyms;
  for (const char32_t c : to_code_points(text)) keysyms.push_back(keysym_for_character(c));
  if (keysyms.empty()) return {};
  Impl& impl = *impl_;
  std::unique_lock lock(impl.mutex);
  Display* x = impl.display.get();
  if (!impl.any_mapped()) {
    // Other programs may have taken or given back key codes meanwhile.
    impl.spares.clear();
    for (const unsigned code : impl.spare_keycodes()) impl.spares.push_back({.code = code});
  }
  if (impl.spares.empty()) return std::unexpected(std::string("the keyboard map has no free key code to type with"));
  if (!impl.restorer.joinable()) impl.restorer = std::thread([&impl] { impl.restore_when_due(); });
  std::size_t next = 0;
  while (next < keysyms.size()) {
    // As many characters as there are spare keys, a repeated one on the same key.
    std::vector<unsigned> presses;
    const TimePoint now = impl.clock.now();
    for (; next < keysyms.size(); ++next) {
      const Impl::SpareKey* key = impl.key_for(keysyms[next], presses, now);
      if (!key) break;
      presses.push_back(key->code);
    }
    if (presses.empty()) {
      // More distinct characters than spare keys: wait until the first
      // given out may be given another.
      const TimePoint due = impl.earliest_restore();
      lock.unlock();
      impl.clock.sleep_for(due - now);
      lock.lock();
      continue;
    }
    XSync(x, False);
    const std::vector<unsigned> released = impl.release_held_modifiers(0);
    for (const unsigned code : presses) {
      XTestFakeKeyEvent(x, code, True, CurrentTime);
      XTestFakeKeyEvent(x, code, False, CurrentTime);
    }
    impl.press_again(released);
    XSync(x, False);
    const TimePoint pressed = impl.clock.now();
    for (Impl::SpareKey& key : impl.spares) {
      if (std::ranges::find(presses, key.code) != presses.end()) key.pressed = pressed;
    }
  }
  impl.mapped.notify_all();
  return {};
}

bool KeyPoster::wait_until_released(unsigned keycode, Duration limit) {
  constexpr Duration kStep = std::chrono::milliseconds(5);
  const TimePoint deadline = impl_->clock.now() + limit;
  for (;;) {
    char down[32] = {};
    {
      std::lock_guard lock(impl_->mutex);
      XQueryKeymap(impl_->display.get(), down);
    }
    if (keycode >= 256 || (down[keycode / 8] & (1 << (keycode % 8))) == 0) return true;
    if (impl_->clock.now() >= deadline) return false;
    impl_->clock.sleep_for(kStep);
  }
}

Modifiers KeyPoster::held_modifiers() {
  std::lock_guard lock(impl_->mutex);
  XkbStateRec state{};
  XkbGetState(impl_->display.get(), XkbUseCoreKbd, &state);
  return impl_->modifier_map->from_state(state.mods);
}

}  // namespace quillora::x11
