#include "desktop/x11/key_listener.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "base/text.h"
#include "desktop/x11/key_codes.h"

// Last: Xlib defines names such as None and Bool as macros.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>

namespace quillora::x11 {

struct HeldKey {
  unsigned keycode;
  std::optional<Modifiers> modifiers;
  std::vector<unsigned> states;  // the X11 modifier states grabbed
};

struct KeyListener::Impl {
  DisplayPtr display;
  ::Window root = 0;
  int xi_opcode = 0;
  int xkb_event_base = 0;
  int wake_read = -1;
  int wake_write = -1;
  std::atomic<bool> stop_requested{false};

  // Guards the connection and everything below; never held while the
  // callback runs, so the callback may hold and release keys.
  std::mutex mutex;
  XkbDescPtr keymap = nullptr;
  std::optional<ModifierMap> modifier_map;
  unsigned modifier_state = 0;
  int group = 0;
  std::uint64_t taken = 0;  // events taken from the connection
  std::vector<HeldKey> held;
  // The callback's answers for presses of held keys, by key code and the
  // server time of the press, until the press taken by the grab arrives. A
  // key released meanwhile keeps its answer: the grab took the press before.
  std::map<std::pair<unsigned, Time>, Verdict> verdicts;

  ~Impl() {
    if (keymap) XkbFreeKeyboard(keymap, 0, True);
    if (wake_read >= 0) ::close(wake_read);
    if (wake_write >= 0) ::close(wake_write);
  }

  void wake() const {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(wake_write, &byte, 1);
  }

  void drain_wake() const {
    char buffer[64];
    while (::read(wake_read, buffer, sizeof buffer) > 0) {
    }
  }

  void load_keymap() {
    if (keymap) XkbFreeKeyboard(keymap, 0, True);
    keymap = XkbGetMap(display.get(), XkbAllClientInfoMask, XkbUseCoreKbd);
    modifier_map.emplace(display.get());
  }

  void select(bool on) {
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (on) {
      XISetMask(bits, XI_RawKeyPress);
      XISetMask(bits, XI_RawButtonPress);
    }
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    XISelectEvents(display.get(), root, &mask, 1);
    const unsigned long state_details = on ? XkbModifierStateMask | XkbGroupStateMask : 0;
    XkbSelectEventDetails(display.get(), XkbUseCoreKbd, XkbStateNotify, XkbAllStateComponentsMask, state_details);
    const unsigned keymap_events = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    XkbSelectEvents(display.get(), XkbUseCoreKbd, keymap_events, on ? keymap_events : 0);
    if (on) {
      XkbStateRec state{};
      XkbGetState(display.get(), XkbUseCoreKbd, &state);
      modifier_state = state.mods;
      group = state.group;
      load_keymap();
    }
    XFlush(display.get());
  }

  // Whether the server gives this press to our hold: the grabs match the
  // whole modifier state.
  bool is_held(unsigned keycode) const {
    const unsigned state = modifier_state & 0xFF;
    for (const HeldKey& key : held) {
      if (key.keycode == keycode && std::ranges::find(key.states, state) != key.states.end()) return true;
    }
    return false;
  }

  // Grabs `keycode` with `state`; false when another program holds it so.
  bool grab(unsigned keycode, unsigned state) {
    Display* x = display.get();
    ErrorTrap trap(x);
    XGrabKey(x, static_cast<int>(keycode), state, root, False, GrabModeAsync, GrabModeSync);
    if (trap.finish() == 0) return true;
    ErrorTrap undo(x);
    XUngrabKey(x, static_cast<int>(keycode), state, root);
    undo.finish();
    return false;
  }

  void ungrab(const HeldKey& key) {
    Display* x = display.get();
    ErrorTrap trap(x);
    for (const unsigned state : key.states) XUngrabKey(x, static_cast<int>(key.keycode), state, root);
    trap.finish();
  }

  InputEvent key_event(unsigned keycode) const {
    InputEvent event;
    event.kind = InputEvent::Kind::KeyDown;
    event.keycode = keycode;
    event.modifiers = modifier_map->from_state(modifier_state);
    event.group = group;
    KeySym keysym = NoSymbol;
    unsigned consumed = 0;
    if (keymap && XkbTranslateKeyCode(keymap, static_cast<KeyCode>(keycode), XkbBuildCoreState(modifier_state, group),
                                      &consumed, &keysym)) {
      event.keysym = static_cast<std::uint32_t>(keysym);
      event.text = keysym_text(event.keysym);
    }
    return event;
  }

  // Handles one event from the server; answers the event for the callback,
  // if any, and the server time of a held key's press, whose verdict is
  // wanted.
  std::optional<InputEvent> handle(XEvent& xevent, std::optional<Time>& verdict_wanted) {
    verdict_wanted.reset();
    if (xevent.type == GenericEvent && xevent.xcookie.extension == xi_opcode) {
      if (!XGetEventData(display.get(), &xevent.xcookie)) return std::nullopt;
      std::optional<InputEvent> event;
      const auto* raw = static_cast<const XIRawEvent*>(xevent.xcookie.data);
      if (xevent.xcookie.evtype == XI_RawKeyPress) {
        event = key_event(static_cast<unsigned>(raw->detail));
        if (is_modifier_keysym(event->keysym)) {
          // The state notification that follows tells what it changed.
          event.reset();
        } else if (is_held(event->keycode)) {
          verdict_wanted = raw->time;
          event->held = true;
        }
      } else if (xevent.xcookie.evtype == XI_RawButtonPress && (raw->detail == 1 || raw->detail == 3)) {
        event = InputEvent{};
        event->kind = raw->detail == 1 ? InputEvent::Kind::LeftMouseDown : InputEvent::Kind::RightMouseDown;
        event->modifiers = modifier_map->from_state(modifier_state);
        event->group = group;
      }
      XFreeEventData(display.get(), &xevent.xcookie);
      return event;
    }
    if (xevent.type == xkb_event_base) {
      const auto& xkb = reinterpret_cast<const XkbEvent&>(xevent);
      if (xkb.any.xkb_type == XkbStateNotify) {
        const bool modifiers_changed = xkb.state.mods != modifier_state;
        modifier_state = xkb.state.mods;
        group = xkb.state.group;
        if (modifiers_changed) {
          InputEvent event;
          event.kind = InputEvent::Kind::FlagsChanged;
          event.modifiers = modifier_map->from_state(modifier_state);
          event.group = group;
          return event;
        }
      } else if (xkb.any.xkb_type == XkbMapNotify || xkb.any.xkb_type == XkbNewKeyboardNotify) {
        load_keymap();
      }
      return std::nullopt;
    }
    if (xevent.type == KeyPress) {
      // A press taken by a hold: the keyboard is frozen until it is answered.
      // Its raw event came first and carries the same time; answers of
      // earlier presses that never came are dropped with it.
      const unsigned keycode = xevent.xkey.keycode;
      const auto found = verdicts.find({keycode, xevent.xkey.time});
      const Verdict verdict = found == verdicts.end() ? Verdict::Pass : found->second;
      std::erase_if(verdicts, [&](const auto& entry) {
        return entry.first.first == keycode && entry.first.second <= xevent.xkey.time;
      });
      XAllowEvents(display.get(), verdict == Verdict::Drop ? AsyncKeyboard : ReplayKeyboard, xevent.xkey.time);
      XFlush(display.get());
    }
    return std::nullopt;
  }
};

std::expected<std::unique_ptr<KeyListener>, std::string> KeyListener::open() {
  auto display = open_display();
  if (!display) return std::unexpected(display.error());
  auto impl = std::make_unique<Impl>();
  impl->display = std::move(*display);
  Display* x = impl->display.get();
  int event = 0;
  int error = 0;
  if (!XQueryExtension(x, "XInputExtension", &impl->xi_opcode, &event, &error)) {
    return std::unexpected(std::string("the X server has no XInput extension"));
  }
  int major = 2;
  int minor = 2;
  if (XIQueryVersion(x, &major, &minor) != Success) {
    return std::unexpected(std::string("the X server has no XInput 2.2"));
  }
  int xkb_major = XkbMajorVersion;
  int xkb_minor = XkbMinorVersion;
  int opcode = 0;
  int xkb_error = 0;
  if (!XkbQueryExtension(x, &opcode, &impl->xkb_event_base, &xkb_error, &xkb_major, &xkb_minor)) {
    return std::unexpected(std::string("the X server has no XKB extension"));
  }
  impl->root = DefaultRootWindow(x);
  impl->modifier_map.emplace(x);
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return std::unexpected(std::string("cannot make a pipe"));
  impl->wake_read = fds[0];
  impl->wake_write = fds[1];
  return std::unique_ptr<KeyListener>(new KeyListener(std::move(impl)));
}

KeyListener::KeyListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

KeyListener::~KeyListener() = default;

void KeyListener::run(const Callback& callback) {
  Impl& impl = *impl_;
  Display* x = impl.display.get();
  {
    std::lock_guard lock(impl.mutex);
    impl.select(true);
  }
  pollfd fds[2] = {{ConnectionNumber(x), POLLIN, 0}, {impl.wake_read, POLLIN, 0}};
  while (!impl.stop_requested) {
    for (;;) {
      std::optional<InputEvent> event;
      std::optional<Time> verdict_wanted;
      {
        std::lock_guard lock(impl.mutex);
        if (!XPending(x)) break;
        XEvent xevent;
        XNextEvent(x, &xevent);
        const std::uint64_t index = ++impl.taken;
        const std::uint64_t received_through = index + static_cast<std::uint64_t>(XEventsQueued(x, QueuedAfterReading));
        event = impl.handle(xevent, verdict_wanted);
        if (event) {
          event->index = index;
          event->received_through = received_through;
        }
      }
      if (!event) continue;
      const Verdict verdict = callback(*event);
      if (verdict_wanted) {
        std::lock_guard lock(impl.mutex);
        impl.verdicts[{event->keycode, *verdict_wanted}] = verdict;
      }
      if (impl.stop_requested) break;
    }
    if (impl.stop_requested) break;
    ::poll(fds, 2, -1);
    impl.drain_wake();
  }
  impl.stop_requested = false;
  std::lock_guard lock(impl.mutex);
  impl.select(false);
  // Nobody would answer a held key's press now: the keyboard would freeze.
  for (const HeldKey& key : impl.held) impl.ungrab(key);
  impl.held.clear();
  impl.verdicts.clear();
}

void KeyListener::stop() {
  impl_->stop_requested = true;
  impl_->wake();
}

std::expected<void, std::string> KeyListener::hold_key(unsigned keycode, std::optional<Modifiers> modifiers) {
  Impl& impl = *impl_;
  std::expected<void, std::string> result;
  {
    std::lock_guard lock(impl.mutex);
    for (const HeldKey& key : impl.held) {
      if (key.keycode == keycode && key.modifiers == modifiers) return {};
    }
    const ModifierMap& map = *impl.modifier_map;
    std::vector<Modifiers> wanted;
    if (modifiers) {
      wanted.push_back(*modifiers);
    } else {
      for (unsigned bits = 0; bits < 16; ++bits) {
        wanted.push_back(Modifiers{
            .shift = (bits & 1) != 0, .control = (bits & 2) != 0, .alt = (bits & 4) != 0, .super = (bits & 8) != 0});
      }
    }
    HeldKey key{keycode, modifiers, {}};
    for (Modifiers want : wanted) {
      want.caps_lock = false;
      const unsigned state = map.to_state(want);
      // Caps Lock and Num Lock are modifiers to X11: hold the key with each.
      const unsigned variants[] = {state, state | LockMask, state | map.num_lock_mask(),
                                   state | LockMask | map.num_lock_mask()};
      std::vector<unsigned> grabbed;
      for (const unsigned variant : variants) {
        if (impl.grab(keycode, variant)) grabbed.push_back(variant);
      }
      if (grabbed.size() == std::size(variants)) {
        key.states.insert(key.states.end(), grabbed.begin(), grabbed.end());
      } else {
        impl.ungrab(HeldKey{keycode, want, grabbed});
      }
    }
    // With any modifiers, combinations other programs hold (a window
    // manager's Alt+Tab) stay theirs; the key alone must be ours.
    const bool plain_held = !key.states.empty() && (modifiers || key.states.front() == map.to_state(Modifiers{}));
    if (plain_held) {
      impl.held.push_back(std::move(key));
    } else {
      impl.ungrab(key);
      result = std::unexpected("the key " + std::to_string(keycode) + " is taken by another program");
    }
  }
  // The traps' round trips may have read events that poll() will not see.
  impl.wake();
  return result;
}

void KeyListener::release_key(unsigned keycode) {
  Impl& impl = *impl_;
  {
    std::lock_guard lock(impl.mutex);
    std::erase_if(impl.held, [&](const HeldKey& key) {
      if (key.keycode != keycode) return false;
      impl.ungrab(key);
      return true;
    });
  }
  impl.wake();
}

}  // namespace quillora::x11
