/*
 * Lists the groups of the X11 keyboard as input sources and locks the keyboard to one of them. The
 * list is joined by group index: the server's keyboard description gives the number of groups and
 * their names, and a root window property gives layouts and variants. No list is kept, so each
 * listing and each selection asks the server again. Calls on one object take turns on its
 * connection through the mutex.
 */
#include "desktop/x11/keyboard_layouts.h"

#include <ranges>

// Last: Xlib defines names such as None and Bool as macros.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace quillora::x11 {
namespace {

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  // Empty parts are kept, since a part's place is its group: the variants ",phonetic" give group 0
  // an empty variant and group 1 "phonetic".
  for (const auto part : std::views::split(text, separator)) parts.emplace_back(part.begin(), part.end());
  return parts;
}

// The layouts and variants the keyboard was set up with, one per group,
// from the root's _XKB_RULES_NAMES (rules, model, layout, variant, options).
struct RulesNames {
  std::vector<std::string> layouts;
  std::vector<std::string> variants;
};

RulesNames rules_names(Display* display) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  RulesNames names;
  // The length counts 32-bit units, so up to 4096 bytes are read. A missing property still returns
  // Success, but with format 0, and leaves both lists empty.
  if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_XKB_RULES_NAMES", False), 0, 1024,
                         False, XA_STRING, &type, &format, &count, &after, &data) == Success &&
      data && format == 8) {
    const auto fields = split(std::string_view(reinterpret_cast<const char*>(data), count), '\0');
    if (fields.size() > 2) names.layouts = split(fields[2], ',');
    if (fields.size() > 3) names.variants = split(fields[3], ',');
  }
  if (data) XFree(data);
  return names;
}

}  // namespace

std::expected<std::unique_ptr<KeyboardLayouts>, std::string> KeyboardLayouts::open() {
  int major = XkbMajorVersion;
  int minor = XkbMinorVersion;
  int reason = 0;
  int event = 0;
  int error = 0;
  Display* display = XkbOpenDisplay(nullptr, &event, &error, &major, &minor, &reason);
  if (!display) return std::unexpected(std::string("cannot open the X11 display with its keyboard extension"));
  return std::unique_ptr<KeyboardLayouts>(new KeyboardLayouts(DisplayPtr(display)));
}

std::vector<InputSource> KeyboardLayouts::enabled_sources() {
  std::lock_guard lock(mutex_);
  Display* display = display_.get();
  std::vector<InputSource> sources;
  XkbDescPtr keyboard = XkbAllocKeyboard();
  if (!keyboard) return sources;
  if (XkbGetControls(display, XkbGroupsWrapMask, keyboard) == Success &&
      XkbGetNames(display, XkbGroupNamesMask, keyboard) == Success) {
    const RulesNames rules = rules_names(display);
    const int groups = keyboard->ctrls->num_groups;
    for (int group = 0; group < groups && group < XkbNumKbdGroups; ++group) {
      InputSource source;
      source.group = group;
      if (const Atom name = keyboard->names->groups[group]; name != 0) {
        char* text = XGetAtomName(display, name);
        if (text) source.name = text;
        XFree(text);
      }
      const auto index = static_cast<std::size_t>(group);
      // Lists shorter than the group count leave the layout or variant empty, and the id is made
      // from what is there.
      if (index < rules.layouts.size()) source.layout = rules.layouts[index];
      if (index < rules.variants.size()) source.variant = rules.variants[index];
      source.id = input_source_id(source.layout, source.variant);
      sources.push_back(std::move(source));
    }
  }
  XkbFreeKeyboard(keyboard, 0, True);
  return sources;
}

int KeyboardLayouts::active_group() {
  std::lock_guard lock(mutex_);
  // Zeroed, so a failed query reads as group 0.
  XkbStateRec state{};
  XkbGetState(display_.get(), XkbUseCoreKbd, &state);
  return state.group;
}

bool KeyboardLayouts::select(int group) {
  if (group < 0) return false;
  // Comes before the lock below because enabled_sources takes the same mutex, which is not
  // recursive.
  const auto sources = enabled_sources();
  if (static_cast<std::size_t>(group) >= sources.size()) return false;
  std::lock_guard lock(mutex_);
  const bool sent = XkbLockGroup(display_.get(), XkbUseCoreKbd, static_cast<unsigned>(group));
  // `sent` only tells that the request was queued. Waiting for the server to handle it puts the
  // new group in place before KeyboardHold, on another connection, lets the held keys go.
  XSync(display_.get(), False);
  return sent;
}

}  // namespace quillora::x11
