/*
 * Finds the focused element of another application over AT-SPI and reads or sets its text,
 * selection and screen geometry. connect() must succeed first, since it initialises the library;
 * each later operation opens a Session, which holds the process-wide lock and drains pending
 * messages. Callers count text in UTF-16 units while AT-SPI counts characters, so each text
 * operation fetches the element's whole text and converts offsets against that copy. Library
 * failures come back as empty optionals or false.
 */
#include "desktop/x11/accessibility.h"

#include <atspi/atspi.h>

#include <mutex>
#include <vector>

#include "base/text.h"
#include "desktop/x11/accessibility_bus.h"

namespace quillora::x11 {
namespace {

// The library is not thread-safe: one call at a time in the process.
std::mutex& library_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The library's bus messages are dispatched on a context of its own,
// drained before each use, so they never run on the application's main loop
// beside a read on another thread. The library shares its connection with
// GTK's accessibility bridge in the same process: once connected, requests
// to this program's own windows wait for the next use.
GMainContext* library_context() {
  static GMainContext* context = g_main_context_new();
  return context;
}

void drain_library_messages() {
  // FALSE keeps the iteration from blocking: the loop ends as soon as no message is ready.
  while (g_main_context_iteration(library_context(), FALSE)) {
  }
}

// Everything below runs with library_mutex() held.
class Session {
 public:
  // The lock comes first because dispatching messages is a use of the library too. The mutex is
  // not recursive, so a method holding a Session must not call another that opens one.
  Session() : lock_(library_mutex()) { drain_library_messages(); }

 private:
  std::lock_guard<std::mutex> lock_;
};

template <typename T>
struct Unref {
  void operator()(T* object) const {
    if (object) g_object_unref(object);
  }
};
template <typename T>
using Ref = std::unique_ptr<T, Unref<T>>;

struct FreeRect {
  // An AtspiRect is plain GLib memory, not a GObject, so it cannot go through Unref.
  void operator()(AtspiRect* rect) const { g_free(rect); }
};

bool has_state(AtspiAccessible* object, AtspiStateType state) {
  Ref<AtspiStateSet> states(atspi_accessible_get_state_set(object));
  // An element whose states cannot be fetched counts as lacking the state.
  return states && atspi_state_set_contains(states.get(), state);
}

// Children that cannot be fetched are left out, so a position in the result may differ from the
// child's index in its parent. The error is cleared after each call because GLib expects it null
// on entry to the next.
std::vector<Ref<AtspiAccessible>> children(AtspiAccessible* object) {
  std::vector<Ref<AtspiAccessible>> result;
  GError* error = nullptr;
  const gint count = atspi_accessible_get_child_count(object, &error);
  g_clear_error(&error);
  for (gint i = 0; i < count; ++i) {
    Ref<AtspiAccessible> child(atspi_accessible_get_child_at_index(object, i, &error));
    g_clear_error(&error);
    if (child) result.push_back(std::move(child));
  }
  return result;
}

// Depth first, a bounded number of elements: some trees are huge.
Ref<AtspiAccessible> find_focused(AtspiAccessible* object, int& budget) {
  // The budget is shared by reference across the whole recursion. Once it is spent, each remaining
  // call returns at once without querying its element.
  if (--budget < 0) return nullptr;
  // The caller's own Ref drops its reference when the search unwinds, so the result takes one of
  // its own.
  if (has_state(object, ATSPI_STATE_FOCUSED)) return Ref<AtspiAccessible>(ATSPI_ACCESSIBLE(g_object_ref(object)));
  for (auto& child : children(object)) {
    if (auto found = find_focused(child.get(), budget)) return found;
  }
  return nullptr;
}

Ref<AtspiAccessible> focused_in_application(AtspiAccessible* application, bool active_windows_only) {
  // One budget covers all windows of this pass; a second pass over the same application starts
  // with a full one.
  int budget = 20000;
  for (auto& window : children(application)) {
    if (active_windows_only && !has_state(window.get(), ATSPI_STATE_ACTIVE)) continue;
    if (auto found = find_focused(window.get(), budget)) return found;
  }
  return nullptr;
}

// None means the read failed; an element with no text gives an empty string.
std::optional<std::u32string> characters(AtspiText* text) {
  GError* error = nullptr;
  const gint count = atspi_text_get_character_count(text, &error);
  if (error) {
    g_clear_error(&error);
    return std::nullopt;
  }
  gchar* utf8 = atspi_text_get_text(text, 0, count, &error);
  if (error || !utf8) {
    g_clear_error(&error);
    g_free(utf8);
    return std::nullopt;
  }
  std::u32string result = to_code_points(sanitize_utf8(utf8));
  g_free(utf8);
  return result;
}

std::int64_t utf16_offset(const std::u32string& text, gint characters) {
  std::int64_t units = 0;
  // In "a😀b", character offset 2 gives 1 + 2 = 3 units. An offset past the end gives the text's
  // full length, a negative one gives 0.
  for (gint i = 0; i < characters && i < static_cast<gint>(text.size()); ++i) units += text[i] > 0xFFFF ? 2 : 1;
  return units;
}

// The character at which `units` UTF-16 units have passed (a unit inside a
// surrogate pair counts its whole character).
gint character_offset(const std::u32string& text, std::int64_t units) {
  gint index = 0;
  // The inverse, stopping at the end of the text. In "a😀b", 1 unit gives index 1, while 2 and 3
  // units both give index 2, since unit 2 lies inside the pair.
  for (std::int64_t passed = 0; passed < units && index < static_cast<gint>(text.size()); ++index) {
    passed += text[index] > 0xFFFF ? 2 : 1;
  }
  return index;
}

// The element's text interface and its characters, for the reads by range.
struct TextAccess {
  Ref<AtspiText> text;
  std::u32string characters;
};

std::optional<TextAccess> text_access(const Element& element) {
  if (!element.object) return std::nullopt;
  Ref<AtspiText> text(atspi_accessible_get_text_iface(element.object.get()));
  if (!text) return std::nullopt;
  auto read = characters(text.get());
  if (!read) return std::nullopt;
  return TextAccess{std::move(text), std::move(*read)};
}

std::optional<ScreenRect> screen_rect(AtspiRect* rect, GError* error) {
  // Takes ownership of both arguments, and before the check, so a rectangle that arrives together
  // with an error is freed as well.
  std::unique_ptr<AtspiRect, FreeRect> owned(rect);
  if (error || !rect) {
    g_clear_error(&error);
    return std::nullopt;
  }
  return ScreenRect{static_cast<double>(rect->x), static_cast<double>(rect->y), static_cast<double>(rect->width),
                    static_cast<double>(rect->height)};
}

int milliseconds(Duration timeout) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count());
}

}  // namespace

std::unique_ptr<Accessibility> Accessibility::connect(Duration timeout) {
  if (!accessibility_bus_answers(timeout)) return nullptr;
  {
    // A plain lock, not a Session: there is nothing to drain until the library has been given its
    // context. The scope must end before set_timeout(), which takes the same mutex.
    std::lock_guard lock(library_mutex());
    // Runs once per process, and the outcome is kept: after a failure, later connects return null
    // without trying again.
    static const bool initialised = [] {
      const int status = atspi_init();
      // Status 1 means the library was already initialised, which serves as well as 0.
      if (status == 0 || status == 1) atspi_set_main_context(library_context());
      return status == 0 || status == 1;
    }();
    if (!initialised) return nullptr;
  }
  std::unique_ptr<Accessibility> accessibility(new Accessibility());
  accessibility->set_timeout(timeout);
  return accessibility;
}

Accessibility::~Accessibility() = default;

void Accessibility::set_timeout(Duration timeout) {
  Session session;
  // The timeout belongs to the library, not to this object, so the latest call sets it for every
  // Accessibility in the process.
  atspi_set_timeout(milliseconds(timeout), milliseconds(timeout));
}

std::optional<Element> Accessibility::focused_element(pid_t pid) {
  Session session;
  Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
  if (!desktop) return std::nullopt;
  Ref<AtspiAccessible> focused;
  for (auto& application : children(desktop.get())) {
    GError* error = nullptr;
    const guint application_pid = atspi_accessible_get_process_id(application.get(), &error);
    g_clear_error(&error);
    // A pid of 0 accepts any application; the search then ends at the first one with a focused
    // element in an active window.
    if (pid != 0 && static_cast<pid_t>(application_pid) != pid) continue;
    focused = focused_in_application(application.get(), true);
    // The application asked for may keep the focus in a window it does not
    // report as active.
    if (!focused && pid != 0) focused = focused_in_application(application.get(), false);
    if (focused) break;
  }
  if (!focused) return std::nullopt;

  Element element;
  GError* error = nullptr;
  element.pid = static_cast<pid_t>(atspi_accessible_get_process_id(focused.get(), &error));
  g_clear_error(&error);
  element.secure = atspi_accessible_get_role(focused.get(), &error) == ATSPI_ROLE_PASSWORD_TEXT;
  g_clear_error(&error);
  element.multi_line = has_state(focused.get(), ATSPI_STATE_MULTI_LINE);
  // Released under the library's lock like every other use.
  element.object = std::shared_ptr<_AtspiAccessible>(focused.release(), [](AtspiAccessible* object) {
    // The last copy of an element must not be dropped by a thread that holds a Session: this lock
    // would then wait for itself.
    std::lock_guard lock(library_mutex());
    g_object_unref(object);
  });
  return element;
}

bool Accessibility::has_focus(const Element& element) {
  if (!element.object) return false;
  Session session;
  return has_state(element.object.get(), ATSPI_STATE_FOCUSED);
}

std::optional<TextRange> Accessibility::selected_range(const Element& element) {
  Session session;
  auto access = text_access(element);
  if (!access) return std::nullopt;
  GError* error = nullptr;
  if (atspi_text_get_n_selections(access->text.get(), &error) > 0) {
    AtspiRange* range = atspi_text_get_selection(access->text.get(), 0, &error);
    if (range && !error) {
      // With characters 1 to 2 of "a😀b" selected, start is 1 and end is 3, so the range is
      // location 1, length 2.
      const std::int64_t start = utf16_offset(access->characters, range->start_offset);
      const std::int64_t end = utf16_offset(access->characters, range->end_offset);
      g_free(range);
      return TextRange{start, end - start};
    }
    g_free(range);
  }
  // Reached with no selection or a failed query; the error must be null again before the caret is
  // asked for. The caret is then reported as an empty range.
  g_clear_error(&error);
  const gint caret = atspi_text_get_caret_offset(access->text.get(), &error);
  if (error || caret < 0) {
    g_clear_error(&error);
    return std::nullopt;
  }
  return TextRange{utf16_offset(access->characters, caret), 0};
}

std::optional<std::string> Accessibility::text_in_range(const Element& element, TextRange range) {
  // Password fields are refused before their text is requested.
  if (element.secure || range.location < 0 || range.length < 0) return std::nullopt;
  Session session;
  auto access = text_access(element);
  if (!access) return std::nullopt;
  const gint start = character_offset(access->characters, range.location);
  // Both ends are converted separately and stop at the end of the text, so an overlong range
  // yields what is there. In "a😀b", location 1 with length 1 returns the whole emoji, but location
  // 2 with length 1 returns nothing.
  const gint end = character_offset(access->characters, range.location + range.length);
  return to_utf8(std::u32string_view(access->characters).substr(start, end - start));
}

std::optional<ScreenRect> Accessibility::bounds_for_range(const Element& element, TextRange range) {
  if (range.location < 0 || range.length < 0) return std::nullopt;
  Session session;
  auto access = text_access(element);
  if (!access) return std::nullopt;
  const gint start = character_offset(access->characters, range.location);
  const gint end = character_offset(access->characters, range.location + range.length);
  GError* error = nullptr;
  AtspiRect* rect = atspi_text_get_range_extents(access->text.get(), start, end, ATSPI_COORD_TYPE_SCREEN, &error);
  return screen_rect(rect, error);
}

bool Accessibility::set_selected_range(const Element& element, TextRange range) {
  if (range.location < 0 || range.length < 0) return false;
  Session session;
  auto access = text_access(element);
  if (!access) return false;
  AtspiText* text = access->text.get();
  const gint start = character_offset(access->characters, range.location);
  const gint end = character_offset(access->characters, range.location + range.length);
  GError* error = nullptr;
  bool done = false;
  // Compared after conversion, so a range lying wholly past the end also becomes a caret move, to
  // the end of the text.
  if (start == end) {
    done = atspi_text_set_caret_offset(text, start, &error);
  } else if (atspi_text_get_n_selections(text, &error) > 0 && !error) {
    // Changes the first selection in place; adding one is left for elements that have none or
    // could not tell.
    done = atspi_text_set_selection(text, 0, start, end, &error);
  } else {
    g_clear_error(&error);
    done = atspi_text_add_selection(text, start, end, &error);
  }
  // Noted before the error is cleared, since success needs both a true result and no error.
  const bool failed = error != nullptr;
  g_clear_error(&error);
  return done && !failed;
}

std::optional<ScreenRect> Accessibility::frame(const Element& element) {
  if (!element.object) return std::nullopt;
  Session session;
  // Uses the component interface, so elements without text have a frame too.
  Ref<AtspiComponent> component(atspi_accessible_get_component_iface(element.object.get()));
  if (!component) return std::nullopt;
  GError* error = nullptr;
  AtspiRect* rect = atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, &error);
  return screen_rect(rect, error);
}

}  // namespace quillora::x11
