#include "desktop/atspi/accessibility.h"

#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "base/text.h"
#include "desktop/atspi/accessibility_bus.h"

namespace quillora::atspi {
namespace {

constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* kAccessibleInterface = "org.a11y.atspi.Accessible";
constexpr const char* kTextInterface = "org.a11y.atspi.Text";
constexpr const char* kComponentInterface = "org.a11y.atspi.Component";
constexpr const char* kEditableTextInterface = "org.a11y.atspi.EditableText";

// Numbers of the accessibility protocol.
constexpr unsigned kStateActive = 1;
constexpr unsigned kStateFocused = 12;
constexpr unsigned kStateEditable = 7;
constexpr unsigned kStateMultiLine = 17;
constexpr unsigned kRolePasswordText = 40;
constexpr unsigned kRoleTerminal = 60;
constexpr unsigned kScreenCoordinates = 0;

struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

int milliseconds(Duration timeout) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count());
}

// An element as the bus names it: its application's bus name and its path.
using ElementRef = std::pair<std::string, std::string>;

// The elements an element lists as its children.
std::vector<ElementRef> children_of(GVariant* reply) {
  std::vector<ElementRef> children;
  GVariantIter* iter = nullptr;
  g_variant_get(reply, "(a(so))", &iter);
  const gchar* name = nullptr;
  const gchar* path = nullptr;
  while (g_variant_iter_next(iter, "(&s&o)", &name, &path)) children.emplace_back(name, path);
  g_variant_iter_free(iter);
  return children;
}

// A rectangle as the bus sends it: x, y, width and height, by themselves
// (a text range's) or in one struct (an element's).
std::optional<ScreenRect> rect_of(GVariant* reply) {
  if (!reply) return std::nullopt;
  gint x = 0;
  gint y = 0;
  gint width = 0;
  gint height = 0;
  const char* format = g_variant_is_of_type(reply, G_VARIANT_TYPE("(iiii)")) ? "(iiii)" : "((iiii))";
  g_variant_get(reply, format, &x, &y, &width, &height);
  return ScreenRect{static_cast<double>(x), static_cast<double>(y), static_cast<double>(width),
                    static_cast<double>(height)};
}

// UTF-16 offsets and character offsets of an element's text, counted
// exactly over the characters read from `base` on (see UnitBase) and one
// unit per character elsewhere.
struct UnitMap {
  gint base = 0;
  std::u32string window;

  std::int64_t units(gint character) const {
    if (character <= base) return character;
    const auto inside = static_cast<std::size_t>(std::min<std::int64_t>(character - base, std::ssize(window)));
    std::int64_t counted = base;
    for (std::size_t i = 0; i < inside; ++i) counted += window[i] > 0xFFFF ? 2 : 1;
    return counted + (character - base - static_cast<std::int64_t>(inside));
  }

  // The character at which `units` have passed (a unit inside a surrogate
  // pair counts its whole character).
  gint character(std::int64_t units) const {
    if (units <= base) return static_cast<gint>(units);
    std::int64_t passed = base;
    std::size_t index = 0;
    for (; passed < units && index < window.size(); ++index) passed += window[index] > 0xFFFF ? 2 : 1;
    return static_cast<gint>(base + static_cast<std::int64_t>(index) + std::max<std::int64_t>(units - passed, 0));
  }
};

// Characters after the window's kTextWindow before the selection.
constexpr gint kWindowAfter = kTextWindow;

}  // namespace

// Every call is a message of our own connection, which GDBus serves on a
// thread of its own: calls from several threads neither wait for each
// other nor for any main loop.
class Accessibility::Bus {
 public:
  explicit Bus(GDBusConnection* connection) : connection_(connection) {}
  ~Bus() { g_object_unref(connection_); }
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  // The reply, or null when the call failed or timed out. Takes `parameters`.
  Variant call(const std::string& name, const std::string& path, const char* interface, const char* method,
               GVariant* parameters, const char* reply_type, Duration timeout) const {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection_, name.c_str(), path.c_str(), interface, method,
                                                  parameters, G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE,
                                                  milliseconds(timeout), nullptr, &error);
    g_clear_error(&error);
    return Variant(reply);
  }

  std::optional<gint> int_property(const Element& element, const char* interface, const char* property,
                                   Duration timeout) const {
    Variant reply = call(element.bus_name, element.path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", interface, property), "(v)", timeout);
    if (!reply) return std::nullopt;
    Variant value(g_variant_get_child_value(reply.get(), 0));
    Variant inner(g_variant_get_variant(value.get()));
    if (!g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_INT32)) return std::nullopt;
    return g_variant_get_int32(inner.get());
  }

  std::optional<pid_t> process_id(const std::string& name, Duration timeout) const {
    Variant reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetConnectionUnixProcessID", g_variant_new("(s)", name.c_str()), "(u)", timeout);
    if (!reply) return std::nullopt;
    guint32 pid = 0;
    g_variant_get(reply.get(), "(u)", &pid);
    return static_cast<pid_t>(pid);
  }

  // The state bits of an element; none when it does not answer.
  std::optional<std::uint64_t> states(const std::string& name, const std::string& path, Duration timeout) const {
    Variant reply = call(name, path, kAccessibleInterface, "GetState", nullptr, "(au)", timeout);
    if (!reply) return std::nullopt;
    GVariantIter* iter = nullptr;
    g_variant_get(reply.get(), "(au)", &iter);
    std::uint64_t bits = 0;
    guint32 word = 0;
    for (int shift = 0; shift < 64 && g_variant_iter_next(iter, "u", &word); shift += 32) {
      bits |= std::uint64_t{word} << shift;
    }
    g_variant_iter_free(iter);
    return bits;
  }

  // None when the element does not answer.
  std::optional<std::vector<ElementRef>> listed_children(const std::string& name, const std::string& path,
                                                         Duration timeout) const {
    Variant reply = call(name, path, kAccessibleInterface, "GetChildren", nullptr, "(a(so))", timeout);
    if (!reply) return std::nullopt;
    return children_of(reply.get());
  }

  std::vector<ElementRef> children(const std::string& name, const std::string& path, Duration timeout) const {
    return listed_children(name, path, timeout).value_or(std::vector<ElementRef>{});
  }

  // Depth first, a bounded number of elements until a deadline: some trees
  // are huge. The element's bus name and path; a search cut short leaves
  // `budget` below 0.
  std::optional<ElementRef> find_focused(const std::string& name, const std::string& path, int& budget,
                                         std::chrono::steady_clock::time_point deadline, Duration timeout) const {
    if (--budget < 0 || std::chrono::steady_clock::now() > deadline) {
      budget = -1;
      return std::nullopt;
    }
    if (has_state(states(name, path, timeout), kStateFocused)) return ElementRef{name, path};
    for (const auto& [child_name, child_path] : children(name, path, timeout)) {
      if (auto found = find_focused(child_name, child_path, budget, deadline, timeout)) return found;
    }
    return std::nullopt;
  }

  // Unanswered when the application does not list its windows, or when its
  // tree is too large to search by the deadline.
  std::expected<std::optional<ElementRef>, FocusUnanswered> focused_in_application(
      const std::string& name, const std::string& path, bool active_windows_only,
      std::chrono::steady_clock::time_point deadline, Duration timeout) const {
    const auto windows = listed_children(name, path, timeout);
    if (!windows) return std::unexpected(FocusUnanswered{});
    int budget = 20000;
    for (const auto& [window_name, window_path] : *windows) {
      if (active_windows_only && !has_state(states(window_name, window_path, timeout), kStateActive)) continue;
      if (auto found = find_focused(window_name, window_path, budget, deadline, timeout)) return found;
    }
    if (budget < 0) return std::unexpected(FocusUnanswered{});
    return std::nullopt;
  }

  // The element's role; none when it cannot be read.
  std::optional<guint32> role(const std::string& name, const std::string& path, Duration timeout) const {
    Variant reply = call(name, path, kAccessibleInterface, "GetRole", nullptr, "(u)", timeout);
    if (!reply) return std::nullopt;
    guint32 role_number = 0;
    g_variant_get(reply.get(), "(u)", &role_number);
    return role_number;
  }

  // A password field's role, or a role that cannot be read: either may
  // hide a password.
  static bool role_is_secure(std::optional<guint32> role_number) {
    return !role_number || *role_number == kRolePasswordText;
  }

  // The element's characters from `start` to `end`: only the text near the
  // place asked about is read.
  std::optional<std::u32string> characters(const Element& element, gint start, gint end, Duration timeout) const {
    if (end <= start) return std::u32string();
    Variant reply = call(element.bus_name, element.path, kTextInterface, "GetText",
                         g_variant_new("(ii)", start, end), "(s)", timeout);
    if (!reply) return std::nullopt;
    const gchar* utf8 = nullptr;
    g_variant_get(reply.get(), "(&s)", &utf8);
    return to_code_points(sanitize_utf8(utf8));
  }

  // The base a call counts from: the one given, else (and then set there
  // too) kTextWindow characters before `near`, or before the caret.
  std::optional<gint> unit_base(const Element& element, UnitBase* given, std::optional<gint> near,
                                Duration timeout) const {
    if (given != nullptr && given->character) return *given->character;
    if (!near) near = int_property(element, kTextInterface, "CaretOffset", timeout);
    if (!near || *near < 0) return std::nullopt;
    const gint base = std::max(*near - kTextWindow, 0);
    if (given != nullptr) given->character = base;
    return base;
  }

  // The map from `base` with its window's characters, read up to `end` at
  // most.
  std::optional<UnitMap> unit_map(const Element& element, gint base, gint end, Duration timeout) const {
    const gint window_end = static_cast<gint>(std::min<std::int64_t>(end, std::int64_t{base} + kTextWindow + kWindowAfter));
    auto window = characters(element, base, window_end, timeout);
    if (!window) return std::nullopt;
    return UnitMap{base, std::move(*window)};
  }

  // A range in UTF-16 units as character offsets, within the element's
  // characters. A character takes at least one unit, so the map needs no
  // characters past the range's end in units.
  struct CharacterSpan {
    gint start = 0;
    gint end = 0;
    UnitMap map;
  };
  std::optional<CharacterSpan> character_span(const Element& element, TextRange range, UnitBase* given,
                                              Duration timeout) const {
    const std::optional<gint> count = int_property(element, kTextInterface, "CharacterCount", timeout);
    if (!count) return std::nullopt;
    const std::optional<gint> base = unit_base(element, given, std::nullopt, timeout);
    if (!base) return std::nullopt;
    const auto end = static_cast<gint>(std::min<std::int64_t>(range.location + range.length, *count));
    const std::optional<UnitMap> map = unit_map(element, *base, end, timeout);
    if (!map) return std::nullopt;
    const gint start = std::min(map->character(range.location), *count);
    const gint span_end = std::min(map->character(range.location + range.length), *count);
    return CharacterSpan{start, span_end, std::move(*map)};
  }

  std::optional<gint> selections(const Element& element, Duration timeout) const {
    Variant reply = call(element.bus_name, element.path, kTextInterface, "GetNSelections", nullptr, "(i)", timeout);
    if (!reply) return std::nullopt;
    gint count = 0;
    g_variant_get(reply.get(), "(i)", &count);
    return count;
  }

  bool answered_true(Variant reply) const {
    if (!reply) return false;
    gboolean done = FALSE;
    g_variant_get(reply.get(), "(b)", &done);
    return done;
  }

  static bool has_state(std::optional<std::uint64_t> states, unsigned state) {
    return states && (*states & (std::uint64_t{1} << state)) != 0;
  }

 private:
  GDBusConnection* connection_;
};

std::unique_ptr<Accessibility> Accessibility::connect(Duration timeout) {
  const std::optional<std::string> address = accessibility_bus_address(timeout);
  if (!address) return nullptr;
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address->c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_clear_error(&error);
  if (!connection) return nullptr;
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  std::unique_ptr<Accessibility> accessibility(new Accessibility(std::make_unique<Bus>(connection)));
  accessibility->set_timeout(timeout);
  return accessibility;
}

Accessibility::Accessibility(std::unique_ptr<Bus> bus) : bus_(std::move(bus)) {}

Accessibility::~Accessibility() = default;

void Accessibility::set_timeout(Duration timeout) { timeout_ms_ = milliseconds(timeout); }

Duration Accessibility::timeout() const { return std::chrono::milliseconds(timeout_ms_.load()); }

std::expected<std::optional<Element>, FocusUnanswered> Accessibility::focused_element(pid_t pid) {
  const Duration limit = timeout();
  // The whole search, not only each call, is bounded in time.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::optional<ElementRef> focused;
  bool application_found = false;
  for (const auto& [name, path] : bus_->children(kRegistry, kRootPath, limit)) {
    if (pid != 0 && bus_->process_id(name, limit) != pid) continue;
    application_found = true;
    auto found = bus_->focused_in_application(name, path, true, deadline, limit);
    // The application asked for may keep the focus in a window it does not
    // report as active.
    if (found && !*found && pid != 0) found = bus_->focused_in_application(name, path, false, deadline, limit);
    // Only the application asked for leaves the answer unknown.
    if (!found && pid != 0) return std::unexpected(found.error());
    if (found && *found) {
      focused = **found;
      break;
    }
  }
  // A window whose process the bus does not know (a sandboxed or remote
  // application, or one that names another process) may hold anything.
  if (pid != 0 && !application_found) return std::unexpected(FocusUnanswered{});
  if (!focused) return std::nullopt;

  Element element{.bus_name = focused->first, .path = focused->second};
  element.pid = pid != 0 ? pid : bus_->process_id(element.bus_name, limit).value_or(0);
  const std::optional<guint32> role = bus_->role(element.bus_name, element.path, limit);
  element.secure = Bus::role_is_secure(role);
  element.terminal = role == kRoleTerminal;
  const std::optional<std::uint64_t> states = bus_->states(element.bus_name, element.path, limit);
  element.multi_line = Bus::has_state(states, kStateMultiLine);
  element.editable = Bus::has_state(states, kStateEditable);
  return element;
}

bool Accessibility::is_secure(const Element& element) {
  return element.path.empty() || Bus::role_is_secure(bus_->role(element.bus_name, element.path, timeout()));
}

std::optional<bool> Accessibility::has_focus(const Element& element) {
  if (element.path.empty()) return false;
  const std::optional<std::uint64_t> states = bus_->states(element.bus_name, element.path, timeout());
  if (!states) return std::nullopt;
  return Bus::has_state(states, kStateFocused);
}

std::optional<TextRange> Accessibility::selected_range(const Element& element, UnitBase* base) {
  if (element.path.empty()) return std::nullopt;
  const Duration limit = timeout();
  gint start = 0;
  gint end = 0;
  Variant selection;
  if (bus_->selections(element, limit).value_or(0) > 0) {
    selection = bus_->call(element.bus_name, element.path, kTextInterface, "GetSelection", g_variant_new("(i)", 0),
                           "(ii)", limit);
  }
  if (selection) {
    g_variant_get(selection.get(), "(ii)", &start, &end);
  } else {
    const std::optional<gint> caret = bus_->int_property(element, kTextInterface, "CaretOffset", limit);
    if (!caret || *caret < 0) return std::nullopt;
    start = end = *caret;
  }
  if (start > end) std::swap(start, end);
  const std::optional<gint> from_base = bus_->unit_base(element, base, start, limit);
  if (!from_base) return std::nullopt;
  const auto map = bus_->unit_map(element, *from_base, end, limit);
  if (!map) return std::nullopt;
  const std::int64_t from = map->units(start);
  return TextRange{from, map->units(end) - from};
}

std::optional<std::string> Accessibility::text_in_range(const Element& element, TextRange range, UnitBase* base) {
  if (element.secure || element.path.empty() || range.location < 0 || range.length < 0) return std::nullopt;
  const Duration limit = timeout();
  const auto span = bus_->character_span(element, range, base, limit);
  if (!span) return std::nullopt;
  const UnitMap& map = span->map;
  if (span->start >= map.base && span->end <= map.base + std::ssize(map.window)) {
    return to_utf8(std::u32string_view(map.window).substr(span->start - map.base, span->end - span->start));
  }
  const auto text = bus_->characters(element, span->start, span->end, limit);
  if (!text) return std::nullopt;
  return to_utf8(*text);
}

std::optional<ScreenRect> Accessibility::bounds_for_range(const Element& element, TextRange range, UnitBase* base) {
  if (element.path.empty() || range.location < 0 || range.length < 0) return std::nullopt;
  const Duration limit = timeout();
  const auto span = bus_->character_span(element, range, base, limit);
  if (!span) return std::nullopt;
  return rect_of(bus_->call(element.bus_name, element.path, kTextInterface, "GetRangeExtents",
                            g_variant_new("(iiu)", span->start, span->end, kScreenCoordinates), "(iiii)", limit)
                     .get());
}

bool Accessibility::set_selected_range(const Element& element, TextRange range, UnitBase* base) {
  if (element.path.empty() || range.location < 0 || range.length < 0) return false;
  const Duration limit = timeout();
  const auto span = bus_->character_span(element, range, base, limit);
  if (!span) return false;
  const gint start = span->start;
  const gint end = span->end;
  const auto call = [&](const char* method, GVariant* parameters) {
    return bus_->answered_true(
        bus_->call(element.bus_name, element.path, kTextInterface, method, parameters, "(b)", limit));
  };
  if (start == end) return call("SetCaretOffset", g_variant_new("(i)", start));
  if (bus_->selections(element, limit).value_or(0) > 0) {
    return call("SetSelection", g_variant_new("(iii)", 0, start, end));
  }
  return call("AddSelection", g_variant_new("(ii)", start, end));
}

ReplaceOutcome Accessibility::replace_before_caret(const Element& element, const std::u32string& expected,
                                                   const std::u32string& replacement) {
  if (element.secure || element.path.empty()) return ReplaceOutcome::Unavailable;
  const Duration limit = timeout();
  const auto text_between = [&](gint from, gint to) { return bus_->characters(element, from, to, limit); };
  const auto caret = [&] { return bus_->int_property(element, kTextInterface, "CaretOffset", limit); };
  const auto editable = [&](const char* method, GVariant* parameters) {
    return bus_->answered_true(
        bus_->call(element.bus_name, element.path, kEditableTextInterface, method, parameters, "(b)", limit));
  };

  const std::optional<gint> end = caret();
  if (!end) return ReplaceOutcome::Unavailable;
  const auto n = static_cast<gint>(expected.size());
  if (*end < n) return ReplaceOutcome::TextMoved;
  const gint start = *end - n;
  const std::optional<gint> selections = bus_->selections(element, limit);
  if (!selections) return ReplaceOutcome::Unavailable;
  if (*selections > 0) {
    Variant selection = bus_->call(element.bus_name, element.path, kTextInterface, "GetSelection",
                                   g_variant_new("(i)", 0), "(ii)", limit);
    gint from = 0;
    gint to = 0;
    if (selection) g_variant_get(selection.get(), "(ii)", &from, &to);
    if (!selection || from != to) return ReplaceOutcome::TextMoved;
  }
  const std::optional<std::u32string> before = text_between(start, *end);
  if (!before) return ReplaceOutcome::Unavailable;
  if (*before != expected) return ReplaceOutcome::TextMoved;

  // While the user's keys are held only our own calls change the text, so
  // what the text shows afterwards tells what a call did, whatever it
  // answered (a call that timed out may still have been carried out).
  const auto characters = [&] { return bus_->int_property(element, kTextInterface, "CharacterCount", limit); };
  if (n > 0) {
    const std::optional<gint> count = characters();
    if (!count) return ReplaceOutcome::Unavailable;
    (void)editable("DeleteText", g_variant_new("(ii)", start, *end));
    const std::optional<gint> left = characters();
    if (!left) return ReplaceOutcome::Failed;
    // No editable text: nothing changed.
    if (*left == *count) return ReplaceOutcome::Unavailable;
    if (*left != *count - n) return ReplaceOutcome::Failed;
  }
  const std::string inserted = to_utf8(replacement);
  (void)editable("InsertText", g_variant_new("(isi)", start, inserted.c_str(), static_cast<gint>(inserted.size())));
  const gint after = start + static_cast<gint>(replacement.size());
  const std::optional<std::u32string> landed = text_between(start, after);
  if (!landed) return ReplaceOutcome::Failed;
  if (*landed != replacement) {
    // Put back what was there rather than leave the word deleted.
    const std::string put_back = to_utf8(expected);
    (void)editable("InsertText", g_variant_new("(isi)", start, put_back.c_str(), static_cast<gint>(put_back.size())));
    return ReplaceOutcome::Failed;
  }
  // Toolkits leave the caret before or after an insertion at the caret.
  if (caret() != after) {
    Variant moved = bus_->call(element.bus_name, element.path, kTextInterface, "SetCaretOffset",
                               g_variant_new("(i)", after), "(b)", limit);
    if (!bus_->answered_true(std::move(moved)) || caret() != after) return ReplaceOutcome::Failed;
  }
  return ReplaceOutcome::Replaced;
}

std::optional<ScreenRect> Accessibility::frame(const Element& element) {
  if (element.path.empty()) return std::nullopt;
  return rect_of(bus_->call(element.bus_name, element.path, kComponentInterface, "GetExtents",
                            g_variant_new("(u)", kScreenCoordinates), "((iiii))", timeout())
                     .get());
}

}  // namespace quillora::atspi
