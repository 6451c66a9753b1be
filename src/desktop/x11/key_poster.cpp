#include "desktop/x11/key_poster.h"

#include <map>
#include <mutex>
#include <vector>

#include "base/text.h"

// Last: Xlib defines names such as None and Bool as macros.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace quillora::x11 {

std::uint32_t keysym_for_character(char32_t c) {
  if (c == U'\n' || c == U'\r') return XK_Return;
  if (c == U'\t') return XK_Tab;
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return NoSymbol;
  // Latin-1 keysyms are the code points themselves.
  if (c < 0x100) return c;
  return 0x01000000 | c;
}

struct KeyPoster::Impl {
  Clock& clock;
  KeyPosterOptions options;
  std::mutex mutex;  // guards the connection and the fields below
  DisplayPtr display;
  std::optional<ModifierMap> modifier_map;
  // Modifier keys pressed for a posted key, let go with its release.
  std::vector<unsigned> pressed_modifiers;

  Impl(Clock& clock, KeyPosterOptions options) : clock(clock), options(options) {}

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
    XTestFakeKeyEvent(x, keycode, True, CurrentTime);
  } else {
    XTestFakeKeyEvent(x, keycode, False, CurrentTime);
    for (const unsigned code : impl_->pressed_modifiers) XTestFakeKeyEvent(x, code, False, CurrentTime);
    impl_->pressed_modifiers.clear();
  }
  XSync(x, False);
  return {};
}

std::expected<void, std::string> KeyPoster::type_text(std::string_view text) {
  const std::u32string characters = to_code_points(text);
  std::vector<KeySym> keysyms;
  for (const char32_t c : characters) {
    if (const KeySym keysym = keysym_for_character(c); keysym != NoSymbol) keysyms.push_back(keysym);
  }
  std::size_t next = 0;
  while (next < keysyms.size()) {
    std::unique_lock lock(impl_->mutex);
    Display* x = impl_->display.get();
    const std::vector<unsigned> spare = impl_->spare_keycodes();
    if (spare.empty()) return std::unexpected(std::string("the keyboard map has no free key code to type with"));
    // As many characters as there are spare keys, a repeated one on the same key.
    std::map<KeySym, unsigned> assigned;
    std::vector<unsigned> presses;
    for (; next < keysyms.size(); ++next) {
      auto found = assigned.find(keysyms[next]);
      if (found == assigned.end()) {
        if (assigned.size() == spare.size()) break;
        found = assigned.emplace(keysyms[next], spare[assigned.size()]).first;
        impl_->set_keysym(found->second, found->first);
      }
      presses.push_back(found->second);
    }
    XSync(x, False);
    for (const unsigned code : presses) {
      XTestFakeKeyEvent(x, code, True, CurrentTime);
      XTestFakeKeyEvent(x, code, False, CurrentTime);
    }
    XSync(x, False);
    lock.unlock();
    impl_->clock.sleep_for(impl_->options.restore_delay);
    lock.lock();
    for (const auto& [keysym, code] : assigned) impl_->set_keysym(code, NoSymbol);
    XSync(x, False);
  }
  return {};
}

Modifiers KeyPoster::held_modifiers() {
  std::lock_guard lock(impl_->mutex);
  XkbStateRec state{};
  XkbGetState(impl_->display.get(), XkbUseCoreKbd, &state);
  return impl_->modifier_map->from_state(state.mods);
}

}  // namespace quillora::x11
