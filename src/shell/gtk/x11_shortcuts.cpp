/*
 * Registers global shortcuts as passive key grabs on the X11 root window and turns the key events
 * that come back into Pressed and Released calls of the handler. The constructor reads the
 * modifier masks and installs an event filter. grab records each combination the server granted,
 * and on_key compares incoming presses with those records. held_ links a press to its release and
 * hides the repeats in between.
 */
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <string_view>
#include <utility>

#include "desktop/key_places.h"
#include "shell/gtk/gtk_internal.h"

namespace quillora::gtk {
namespace {

// Keys by their place, so a shortcut works the same in the Thai layout.
std::optional<int> x11_key_code(std::string_view code) {
  const KeyPlace* place = key_place_of_code(code);
  if (place == nullptr) return std::nullopt;
  // X11 keycodes lie 8 above the kernel's input codes: input code 33 becomes keycode 41.
  return place->input_code + 8;
}

// The modifier bits the current keyboard map gives the key. The fallback matters because a mask of
// 0 would vanish from the grab, and Super+F would then grab plain F.
unsigned modifier_mask(Display* display, KeySym key, unsigned fallback) {
  const unsigned mask = XkbKeysymToModifiers(display, key);
  return mask ? mask : fallback;
}

}  // namespace

X11Shortcuts::X11Shortcuts(GdkDisplay* display) : display_(display) {
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  super_mask_ = modifier_mask(x, XK_Super_L, Mod4Mask);
  alt_mask_ = modifier_mask(x, XK_Alt_L, Mod1Mask);
  const unsigned num_lock = modifier_mask(x, XK_Num_Lock, Mod2Mask);
  // XGrabKey matches the modifier state exactly, so both locks need all their combinations:
  // neither, Caps Lock, Num Lock, both.
  ignored_masks_[0] = 0;
  ignored_masks_[1] = LockMask;
  ignored_masks_[2] = num_lock;
  ignored_masks_[3] = LockMask | num_lock;
  // A held key then repeats as presses without releases between them, which
  // tells one physical press from its repeats.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(x, True, &supported);
  // A null window makes the filter see events for every window, the root window's included. The
  // filter holds a bare pointer to this object, so the destructor must remove it with the same
  // function and data.
  gdk_window_add_filter(nullptr, &X11Shortcuts::filter, this);
}

X11Shortcuts::~X11Shortcuts() {
  gdk_window_remove_filter(nullptr, &X11Shortcuts::filter, this);
  ungrab_all();
}

ShellResult X11Shortcuts::grab(const Shortcut& shortcut) {
  for (const Grab& grab : grabs_) {
    if (grab.shortcut == shortcut) return std::unexpected(shortcut_text(shortcut) + " is registered already");
  }
  const auto keycode = x11_key_code(shortcut.code);
  if (!keycode) return std::unexpected("the key " + shortcut.code + " cannot be a global shortcut");
  unsigned modifiers = 0;
  if (shortcut.modifiers.command) modifiers |= super_mask_;
  if (shortcut.modifiers.control) modifiers |= ControlMask;
  if (shortcut.modifiers.option) modifiers |= alt_mask_;
  if (shortcut.modifiers.shift) modifiers |= ShiftMask;

  Display* x = GDK_DISPLAY_XDISPLAY(display_);
  const ::Window root = DefaultRootWindow(x);
  // A refused grab arrives later as an X error, which by default ends the process. Popping the
  // trap waits for the server and returns the error.
  gdk_x11_display_error_trap_push(display_);
  // Caps Lock and Num Lock are modifiers to X11: grab with each of them too.
  for (const unsigned ignored : ignored_masks_) {
    XGrabKey(x, *keycode, modifiers | ignored, root, False, GrabModeAsync, GrabModeAsync);
  }
  // Some of the four grabs may have succeeded before one failed, so all are undone.
  if (gdk_x11_display_error_trap_pop(display_) != 0) {
    gdk_x11_display_error_trap_push(display_);
    for (const unsigned ignored : ignored_masks_) XUngrabKey(x, *keycode, modifiers | ignored, root);
    gdk_x11_display_error_trap_pop_ignored(display_);
    return std::unexpected(shortcut_text(shortcut) + " is taken by another program");
  }
  grabs_.push_back(Grab{shortcut, *keycode, modifiers});
  return {};
}

void X11Shortcuts::ungrab_all() {
  if (grabs_.empty()) return;
  Display* x = GDK_DISPLAY_XDISPLAY(display_);
  const ::Window root = DefaultRootWindow(x);
  gdk_x11_display_error_trap_push(display_);
  for (const Grab& grab : grabs_) {
    for (const unsigned ignored : ignored_masks_) XUngrabKey(x, grab.keycode, grab.modifiers | ignored, root);
  }
  gdk_x11_display_error_trap_pop_ignored(display_);
  grabs_.clear();
  // A key still down now gets no Released call, as its release no longer finds an entry.
  held_.clear();
}

GdkFilterReturn X11Shortcuts::filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  const auto* event = static_cast<const XEvent*>(xevent);
  if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
  return static_cast<X11Shortcuts*>(data)->on_key(event->type, static_cast<int>(event->xkey.keycode),
                                                  event->xkey.state);
}

GdkFilterReturn X11Shortcuts::on_key(int type, int keycode, unsigned state) {
  // A release is matched by keycode alone, since the user may let go of Super before F.
  if (type == KeyRelease) {
    const auto held = held_.find(keycode);
    if (held == held_.end()) return GDK_FILTER_CONTINUE;
    const Shortcut shortcut = held->second;
    held_.erase(held);
    if (handler_) handler_(shortcut, ShortcutState::Released);
    return GDK_FILTER_REMOVE;
  }
  // Drops the locks, mouse buttons and layout group, which would otherwise spoil the comparison.
  const unsigned relevant = state & (ShiftMask | ControlMask | super_mask_ | alt_mask_);
  for (const Grab& grab : grabs_) {
    if (grab.keycode != keycode || grab.modifiers != relevant) continue;
    // A repeat of a key still held is not a new press.
    if (!held_.emplace(keycode, grab.shortcut).second) return GDK_FILTER_REMOVE;
    if (handler_) handler_(grab.shortcut, ShortcutState::Pressed);
    return GDK_FILTER_REMOVE;
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace quillora::gtk
