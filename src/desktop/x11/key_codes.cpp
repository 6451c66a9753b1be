/*
 * Translates between the program's key codes, keysyms and evdev codes by searching one table, so
 * the directions agree for the named keys. A key outside the table can still be recognised by its
 * place on the way in, but has no keysym or evdev code on the way out. The remaining functions
 * classify or convert a keysym, or rewrite a shortcut, and keep no state.
 */
#include "desktop/x11/key_codes.h"

#include <gdk/gdk.h>
#include <linux/input-event-codes.h>

#include "base/text.h"
#include "desktop/desktop.h"
#include "desktop/key_places.h"

// Last: Xlib defines names such as None and Bool as macros.
#include <X11/keysym.h>

namespace quillora::x11 {
namespace {

struct NamedKey {
  std::uint16_t key_code;
  std::uint32_t keysym;
  std::uint32_t evdev_code;
};

// Letters carry their unshifted keysyms; kDelete is the backspace key, kForwardDelete the one X11
// calls Delete.
constexpr NamedKey kNamedKeys[] = {
    {keys::kA, XK_a, KEY_A},
    {keys::kC, XK_c, KEY_C},
    {keys::kV, XK_v, KEY_V},
    {keys::kDigit1, XK_1, KEY_1},
    {keys::kDigit2, XK_2, KEY_2},
    {keys::kDigit3, XK_3, KEY_3},
    {keys::kReturn, XK_Return, KEY_ENTER},
    {keys::kTab, XK_Tab, KEY_TAB},
    {keys::kSpace, XK_space, KEY_SPACE},
    {keys::kDelete, XK_BackSpace, KEY_BACKSPACE},
    {keys::kEscape, XK_Escape, KEY_ESC},
    {keys::kKeypadEnter, XK_KP_Enter, KEY_KPENTER},
    {keys::kHome, XK_Home, KEY_HOME},
    {keys::kPageUp, XK_Prior, KEY_PAGEUP},
    {keys::kForwardDelete, XK_Delete, KEY_DELETE},
    {keys::kEnd, XK_End, KEY_END},
    {keys::kPageDown, XK_Next, KEY_PAGEDOWN},
    {keys::kLeft, XK_Left, KEY_LEFT},
    {keys::kRight, XK_Right, KEY_RIGHT},
    {keys::kDown, XK_Down, KEY_DOWN},
    {keys::kUp, XK_Up, KEY_UP},
};

const NamedKey* named_key(std::uint16_t key_code) {
  for (const NamedKey& key : kNamedKeys) {
    if (key.key_code == key_code) return &key;
  }
  return nullptr;
}

}  // namespace

std::optional<std::uint32_t> keysym_of_key(std::uint16_t key_code) {
  const NamedKey* key = named_key(key_code);
  if (key == nullptr) return std::nullopt;
  return key->keysym;
}

std::optional<std::uint32_t> evdev_code_of_key(std::uint16_t key_code) {
  const NamedKey* key = named_key(key_code);
  if (key == nullptr) return std::nullopt;
  return key->evdev_code;
}

std::uint16_t key_of_evdev_code(std::uint32_t evdev_code) {
  for (const NamedKey& key : kNamedKeys) {
    if (key.evdev_code == evdev_code) return key.key_code;
  }
  // A shortcut is recognised by its key's place.
  if (const KeyPlace* place = key_place_of_input_code(static_cast<int>(evdev_code))) return place->key_code;
  return kOtherKey;
}

std::string keysym_text(std::uint32_t keysym) {
  const char32_t c = gdk_keyval_to_unicode(keysym);
  return c == 0 ? std::string() : to_utf8(c);
}

bool is_modifier_keysym(std::uint32_t keysym) {
  // Mode_switch and Num_Lock lie outside both ranges, so they are tested by themselves.
  return (keysym >= XK_Shift_L && keysym <= XK_Hyper_R) || (keysym >= XK_ISO_Lock && keysym <= XK_ISO_Level5_Lock) ||
         keysym == XK_Mode_switch || keysym == XK_Num_Lock;
}

PostedKey as_linux_shortcut(PostedKey key) {
  if ((key.flags & kFlagCommand) == 0) return key;
  const std::uint64_t others = key.flags & ~kFlagCommand;
  switch (key.key_code) {
    case keys::kA:
    case keys::kC:
    case keys::kV:
      return {key.key_code, others | kFlagControl};
    // Control is not added, since Ctrl+Home commonly goes to the start of the document. Other
    // flags stay: with Shift held too, the result is Shift+Home, which selects back to the start
    // of the line.
    case keys::kLeft:
      return {keys::kHome, others};
    default:
      // Any other key keeps its command flag.
      return key;
  }
}

}  // namespace quillora::x11
