/*
 * Asks the desktop's accessibility service, over the session bus, for the address of the
 * accessibility bus and for its enabled flag, which it can also set, and watches both for changes.
 * The one-off questions go through one helper that borrows a shared session connection and turns
 * every failure into null, so callers see an empty optional or false. The watch runs a thread with
 * its own GLib context, where a changed property or a new owner of the service's name becomes a
 * call to the listener.
 */
#include "desktop/atspi/accessibility_bus.h"

#include <gio/gio.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace quillora::atspi {
namespace {

constexpr const char* kBusName = "org.a11y.Bus";
constexpr const char* kBusPath = "/org/a11y/bus";
constexpr const char* kStatusInterface = "org.a11y.Status";
constexpr const char* kEnabledProperty = "IsEnabled";

int milliseconds(Duration timeout) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count());
}

// The session bus, kept for the life of the process: these questions are
// asked every few seconds while the user types or while the program waits
// for accessibility, and a connection given back is closed, so each would
// connect and authenticate anew. A closed one is replaced; losing the bus
// does not end the program.
GDBusConnection* session_bus() {
  static std::mutex mutex;
  static GDBusConnection* kept = nullptr;
  std::lock_guard lock(mutex);
  if (kept && g_dbus_connection_is_closed(kept)) g_clear_object(&kept);
  if (!kept) {
    GError* error = nullptr;
    kept = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    g_clear_error(&error);
    if (kept) g_dbus_connection_set_exit_on_close(kept, FALSE);
  }
  // Each caller gets a reference of its own to release, so a connection stays alive during a call
  // even if another thread replaces the kept one.
  return kept ? G_DBUS_CONNECTION(g_object_ref(kept)) : nullptr;
}

// Calls a method of the accessibility bus's object; null on any failure.
GVariant* call_bus(const char* interface, const char* method, GVariant* parameters, const GVariantType* reply,
                   Duration timeout) {
  GError* error = nullptr;
  GDBusConnection* session = session_bus();
  if (!session) {
    // Fresh parameters are floating and the call below would consume them; with no session nobody
    // does, so they are sunk and freed here.
    if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
    return nullptr;
  }
  GVariant* result = g_dbus_connection_call_sync(session, kBusName, kBusPath, interface, method, parameters, reply,
                                                 G_DBUS_CALL_FLAGS_NONE, milliseconds(timeout), nullptr, &error);
  g_clear_error(&error);
  g_object_unref(session);
  return result;
}

}  // namespace

std::optional<std::string> accessibility_bus_address(Duration timeout) {
  GVariant* reply = call_bus(kBusName, "GetAddress", nullptr, G_VARIANT_TYPE("(s)"), timeout);
  if (!reply) return std::nullopt;
  const gchar* text = nullptr;
  g_variant_get(reply, "(&s)", &text);
  std::optional<std::string> address;
  // The text points into the reply, so it is copied before the reply is released; an empty address
  // counts as none.
  if (text && *text) address = text;
  g_variant_unref(reply);
  return address;
}

bool accessibility_bus_answers(Duration timeout) { return accessibility_bus_address(timeout).has_value(); }

std::optional<bool> toolkit_accessibility_enabled(Duration timeout) {
  GVariant* value = call_bus("org.freedesktop.DBus.Properties", "Get",
                             g_variant_new("(ss)", kStatusInterface, kEnabledProperty), G_VARIANT_TYPE("(v)"), timeout);
  if (!value) return std::nullopt;
  GVariant* inner = nullptr;
  g_variant_get(value, "(v)", &inner);
  std::optional<bool> enabled;
  // A value of another type leaves the answer unknown, as a failed call does, rather than false.
  if (g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN)) enabled = g_variant_get_boolean(inner);
  g_variant_unref(inner);
  g_variant_unref(value);
  return enabled;
}

bool enable_toolkit_accessibility(Duration timeout) {
  GVariant* done = call_bus("org.freedesktop.DBus.Properties", "Set",
                            g_variant_new("(ssv)", kStatusInterface, kEnabledProperty, g_variant_new_boolean(TRUE)),
                            nullptr, timeout);
  // True means the service accepted the call; the property is not read back.
  if (!done) return false;
  g_variant_unref(done);
  return true;
}

bool accessibility_trusted(Duration timeout) {
  // The flag is asked for only once an address came back, and an unknown flag counts as off. Each
  // call gets the full timeout, so with 500 ms the two can wait 1000 ms for replies.
  return accessibility_bus_answers(timeout) && toolkit_accessibility_enabled(timeout).value_or(false);
}

// Owns the context and the thread, but only refers to the listener, which must outlive it and is
// called on this thread.
struct AccessibilityWatch::Thread {
  explicit Thread(TrustChanges& changes) : changes(changes) {
    context = g_main_context_new();
    thread = std::thread([this] { serve(); });
  }
  // A wake-up before the thread waits makes its next wait return at once.
  ~Thread() {
    // Set before the wake-up: in the other order the loop could wake, still read false and block
    // again, and the join would never return.
    stopping = true;
    g_main_context_wakeup(context);
    thread.join();
    g_main_context_unref(context);
  }

  // The signals come to the context that was the thread's own when they
  // were subscribed to.
  void serve() {
    g_main_context_push_thread_default(context);
    GDBusConnection* session = session_bus();
    guint status = 0;
    guint owner = 0;
    if (session) {
      const auto told = [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                           gpointer data) { static_cast<Thread*>(data)->changes.changed(); };
      // The interface name is matched against the signal's first argument, so property changes of
      // other interfaces on this object are not reported.
      status = g_dbus_connection_signal_subscribe(session, nullptr, "org.freedesktop.DBus.Properties",
                                                  "PropertiesChanged", kBusPath, kStatusInterface,
                                                  G_DBUS_SIGNAL_FLAGS_NONE, told, this, nullptr);
      // The first argument is the name whose owner changed, so this fires when the accessibility
      // service starts, stops or is replaced.
      owner = g_dbus_connection_signal_subscribe(session, "org.freedesktop.DBus", "org.freedesktop.DBus",
                                                 "NameOwnerChanged", "/org/freedesktop/DBus", kBusName,
                                                 G_DBUS_SIGNAL_FLAGS_NONE, told, this, nullptr);
    }
    while (!stopping) g_main_context_iteration(context, TRUE);
    if (session) {
      g_dbus_connection_signal_unsubscribe(session, status);
      g_dbus_connection_signal_unsubscribe(session, owner);
      g_object_unref(session);
    }
    // Runs what is still queued on the context, without blocking, while it is still this thread's
    // default.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
  }

  TrustChanges& changes;
  GMainContext* context = nullptr;
  std::atomic<bool> stopping{false};
  std::thread thread;
};

// Returns without waiting for the subscriptions, so a change right after construction may go
// unreported.
AccessibilityWatch::AccessibilityWatch(TrustChanges& changes) : thread_(std::make_unique<Thread>(changes)) {}

// Blocks until the thread has ended; no call reaches the listener afterwards.
AccessibilityWatch::~AccessibilityWatch() = default;

}  // namespace quillora::atspi
