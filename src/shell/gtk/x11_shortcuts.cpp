#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <array>
#include <string_view>
#include <utility>

#include "shell/gtk/gtk_internal.h"

namespace quillora::gtk {
namespace {

// Keys by position, not by the letter the active layout gives them, so a
// shortcut works the same in the Thai layout: the Linux input key codes of
// the US keyboard's keys; X11 key codes are these plus 8.
constexpr std::array<std::pair<std::string_view, int>, 60> kInputKeyCodes = {{
    {"Digit1", 2},       {"Digit2", 3},        {"Digit3", 4},      {"Digit4", 5},      {"Digit5", 6},
    {"Digit6", 7},       {"Digit7", 8},        {"Digit8", 9},      {"Digit9", 10},     {"Digit0", 11},
    {"Minus", 12},       {"Equal", 13},        {"KeyQ", 16},       {"KeyW", 17},       {"KeyE", 18},
    {"KeyR", 19},        {"KeyT", 20},         {"KeyY", 21},       {"KeyU", 22},       {"KeyI", 23},
    {"KeyO", 24},        {"KeyP", 25},         {"BracketLeft", 26}, {"BracketRight", 27}, {"KeyA", 30},
    {"KeyS", 31},        {"KeyD", 32},         {"KeyF", 33},       {"KeyG", 34},       {"KeyH", 35},
    {"KeyJ", 36},        {"KeyK", 37},         {"KeyL", 38},       {"Semicolon", 39},  {"Quote", 40},
    {"Backquote", 41},   {"Backslash", 43},    {"KeyZ", 44},       {"KeyX", 45},       {"KeyC", 46},
    {"KeyV", 47},        {"KeyB", 48},         {"KeyN", 49},       {"KeyM", 50},       {"Comma", 51},
    {"Period", 52},      {"Slash", 53},        {"Space", 57},      {"F1", 59},         {"F2", 60},
    {"F3", 61},          {"F4", 62},           {"F5", 63},         {"F6", 64},         {"F7", 65},
    {"F8", 66},          {"F9", 67},           {"F10", 68},        {"F11", 87},        {"F12", 88},
}};

std::optional<int> x11_key_code(std::string_view code) {
  for (const auto& [name, input_code] : kInputKeyCodes) {
    if (name == code) return input_code + 8;
  }
  return std::nullopt;
}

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
  ignored_masks_[0] = 0;
  ignored_masks_[1] = LockMask;
  ignored_masks_[2] = num_lock;
  ignored_masks_[3] = LockMask | num_lock;
  // A held key then repeats as presses without releases between them, which
  // tells one physical press from its repeats.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(x, True, &supported);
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
  gdk_x11_display_error_trap_push(display_);
  // Caps Lock and Num Lock are modifiers to X11: grab with each of them too.
  for (const unsigned ignored : ignored_masks_) {
    XGrabKey(x, *keycode, modifiers | ignored, root, False, GrabModeAsync, GrabModeAsync);
  }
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
  held_.clear();
}

GdkFilterReturn X11Shortcuts::filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  const auto* event = static_cast<const XEvent*>(xevent);
  if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
  return static_cast<X11Shortcuts*>(data)->on_key(event->type, static_cast<int>(event->xkey.keycode),
                                                  event->xkey.state);
}

GdkFilterReturn X11Shortcuts::on_key(int type, int keycode, unsigned state) {
  if (type == KeyRelease) {
    const auto held = held_.find(keycode);
    if (held == held_.end()) return GDK_FILTER_CONTINUE;
    const Shortcut shortcut = held->second;
    held_.erase(held);
    if (handler_) handler_(shortcut, ShortcutState::Released);
    return GDK_FILTER_REMOVE;
  }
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
