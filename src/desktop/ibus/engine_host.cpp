// The host talks to the daemon over a connection of its own rather than
// through the library's shared bus object: that object is one per process,
// and the toolkit's input-method module in this same process (the shell's
// own windows) would share it, with its signals delivered on whichever
// thread made it first. On a private connection every call of the daemon
// arrives on the host's thread and nowhere else.
#include "desktop/ibus/engine_host.h"

#include <ibus.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "base/diag.h"
#include "base/text.h"
#include "desktop/ibus/engine_component.h"

namespace quillora::ibus {
namespace {

constexpr const char* kEngineName = EngineComponent::kEngineName.data();
constexpr const char* kThaiEngineName = EngineComponent::kThaiEngineName.data();

// Either name is the one engine: each starts it in its own mode.
bool is_ours(std::string_view engine) { return engine == kEngineName || engine == kThaiEngineName; }
// The engine property whose symbol the desktop's indicator shows (GNOME
// Shell's reads this key), with the two modes as its menu.
constexpr char kModeProperty[] = "InputMode";
constexpr char kUsModeProperty[] = "InputMode.US";
constexpr char kThaiModeProperty[] = "InputMode.Thai";
constexpr char kHostKey[] = "quillora-engine-host";
// For each step of leaving the daemon: long enough for a daemon busy
// starting its own helpers, short enough for a program that is ending.
constexpr auto kLeavingPatience = std::chrono::seconds(2);
constexpr auto kSignalsPassedOn = std::chrono::milliseconds(50);
constexpr auto kReconnectInterval = std::chrono::milliseconds(500);
// While starting: a desktop restarts its daemon as it settles (GNOME Shell
// does once Xwayland is up), and the new daemon soon publishes its address.
constexpr auto kStartRetryInterval = std::chrono::milliseconds(100);
// How the daemon answers a switch of the engine in use that another switch
// overtook.
constexpr std::string_view kSwitchOvertaken = "Operation was cancelled";

// The daemon's address as its clients find it: IBUS_ADDRESS, else the file
// the daemon writes for the session, while the daemon named there lives.
// Read here rather than by ibus_get_address(), whose answer lives in a
// buffer that a call on another thread (the toolkit's module) frees.
std::optional<std::string> daemon_address() {
  if (const char* address = std::getenv("IBUS_ADDRESS"); address && *address) return std::string(address);
  std::ifstream file(ibus_get_socket_path());
  std::optional<std::string> address;
  long pid = -1;
  for (std::string line; std::getline(file, line);) {
    if (line.starts_with("IBUS_ADDRESS=")) address = line.substr(13);
    if (line.starts_with("IBUS_DAEMON_PID=")) pid = std::strtol(line.c_str() + 16, nullptr, 10);
  }
  if (!address || pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0) return std::nullopt;
  return address;
}

void connect_to(const std::string& address, GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
  g_dbus_connection_new_for_address(address.c_str(),
                                    static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                    nullptr, cancellable, done, data);
}

// Serves `context` on the calling thread until `done` or the deadline.
void iterate_until(GMainContext* context, const std::function<bool()>& done, Duration patience) {
  bool late = false;
  GSource* timer = g_timeout_source_new(
      static_cast<guint>(std::chrono::duration_cast<std::chrono::milliseconds>(patience).count()));
  g_source_set_callback(
      timer,
      [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &late, nullptr);
  g_source_attach(timer, context);
  while (!done() && !late) g_main_context_iteration(context, TRUE);
  g_source_destroy(timer);
  g_source_unref(timer);
}

// Connects to the daemon at `address` while serving `context`, the
// calling thread's default; none when it did not answer within `patience`.
// An attempt given up reports later, if ever, and then cleans up itself.
GDBusConnection* open_connection(GMainContext* context, const std::string& address, Duration patience) {
  struct Attempt {
    bool done = false;
    bool abandoned = false;
    GDBusConnection* connection = nullptr;
  };
  auto* attempt = new Attempt;
  GCancellable* cancellable = g_cancellable_new();
  connect_to(
      address, cancellable,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* attempt = static_cast<Attempt*>(data);
        GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, nullptr);
        if (!attempt->abandoned) {
          attempt->connection = connection;
          attempt->done = true;
          return;
        }
        if (connection) {
          g_dbus_connection_close_sync(connection, nullptr, nullptr);
          g_object_unref(connection);
        }
        delete attempt;
      },
      attempt);
  iterate_until(context, [&] { return attempt->done; }, patience);
  GDBusConnection* connection = attempt->connection;
  if (attempt->done) {
    delete attempt;
  } else {
    attempt->abandoned = true;
    g_cancellable_cancel(cancellable);
  }
  g_object_unref(cancellable);
  return connection;
}

// Calls a method of the daemon and waits for its reply while serving
// `context`; false when it failed or did not come within `patience`.
bool call_daemon(GMainContext* context, GDBusConnection* connection, const char* interface, const char* method,
                 GVariant* parameters, Duration patience) {
  struct Call {
    bool done = false;
    bool abandoned = false;
    bool succeeded = false;
  };
  auto* call = new Call;
  g_dbus_connection_call(
      connection, IBUS_SERVICE_IBUS, IBUS_PATH_IBUS, interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE,
      -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* call = static_cast<Call*>(data);
        GVariant* value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (value) g_variant_unref(value);
        if (call->abandoned) {
          delete call;
          return;
        }
        call->succeeded = value != nullptr;
        call->done = true;
      },
      call);
  iterate_until(context, [&] { return call->done; }, patience);
  const bool succeeded = call->succeeded;
  if (call->done) delete call;
  else call->abandoned = true;
  return succeeded;
}

std::string error_text(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

class Host;

Host* host_of(IBusEngine* engine);

// ---- The engine object the daemon's factory calls make

struct QuilloraEngine {
  IBusEngine parent;
};
struct QuilloraEngineClass {
  IBusEngineClass parent;
};

G_DEFINE_TYPE(QuilloraEngine, quillora_engine, IBUS_TYPE_ENGINE)

void quillora_engine_init(QuilloraEngine*) {}

class Host final : public EngineHost, public EngineActions {
 public:
  explicit Host(EngineListener& listener) : listener_(listener) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    cancellable_ = g_cancellable_new();
    thread_ = std::thread([this] { serve(); });
  }

  ~Host() override {
    {
      std::lock_guard lock(mutex_);
      accepting_ = false;
    }
    g_main_loop_quit(loop_);
    thread_.join();
    g_object_unref(cancellable_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  // Waits for the engine to be the daemon's; the error says why not.
  std::optional<std::string> start(Duration timeout) {
    schedule(Duration::zero(), [this] { begin(); });
    std::unique_lock lock(start_mutex_);
    if (!start_changed_.wait_for(lock, timeout, [&] { return start_outcome_.has_value(); })) {
      start_outcome_ = !last_start_failure_.empty()
                           ? last_start_failure_
                           : "IBus did not answer within " +
                                 std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count()) +
                                 " ms (" + stage_ + ")";
    }
    return start_outcome_->empty() ? std::nullopt : start_outcome_;
  }

  EngineActions& actions() override { return *this; }

  // ---- EngineActions

  void commit_text(std::u32string_view text) override {
    if (IBusEngine* engine = engine_in_use()) {
      ibus_engine_commit_text(engine, ibus_text_new_from_string(to_utf8(text).c_str()));
    }
  }
  void delete_surrounding_text(std::int32_t offset, std::uint32_t n) override {
    if (IBusEngine* engine = engine_in_use()) ibus_engine_delete_surrounding_text(engine, offset, n);
  }
  void forward_key(const EngineKey& key) override {
    if (IBusEngine* engine = engine_in_use()) ibus_engine_forward_key_event(engine, key.keyval, key.keycode, key.state);
  }
  bool client_offers_surrounding_text() override {
    IBusEngine* engine = engine_in_use();
    return engine && (engine->client_capabilities & IBUS_CAP_SURROUNDING_TEXT) != 0;
  }
  void request_surrounding_text() override {
    if (IBusEngine* engine = engine_in_use()) ask_for_surrounding_text(engine);
  }
  void show_candidates(const std::vector<std::u32string>& options, std::size_t highlighted) override {
    IBusEngine* engine = engine_in_use();
    if (!engine) return;
    if (options.empty()) {
      ibus_engine_hide_lookup_table(engine);
      return;
    }
    // A fresh table each time: the engine owns the one it is given and may
    // free it with the next update.
    const guint page = static_cast<guint>(std::min<std::size_t>(options.size(), 16));
    IBusLookupTable* table = ibus_lookup_table_new(page, 0, TRUE, FALSE);
    for (const auto& option : options) {
      ibus_lookup_table_append_candidate(table, ibus_text_new_from_string(to_utf8(option).c_str()));
    }
    ibus_lookup_table_set_cursor_pos(table, static_cast<guint>(std::min(highlighted, options.size() - 1)));
    ibus_engine_update_lookup_table(engine, table, TRUE);
  }
  void hide_candidates() override {
    if (IBusEngine* engine = engine_in_use()) ibus_engine_hide_lookup_table(engine);
  }
  void show_mode(EngineMode mode) override {
    mode_ = mode;
    if (IBusEngine* engine = engine_in_use()) show_mode_on(engine, false);
  }
  void run_later(std::chrono::milliseconds delay, std::function<void()> task) override {
    schedule(delay, std::move(task));
  }
  bool post(std::function<void()> task) override { return schedule(Duration::zero(), std::move(task)); }

  // ---- What the daemon tells the engine objects (host thread)

  void engine_destroyed(IBusEngine* engine) {
    if (in_use_ == engine) in_use_ = nullptr;
  }
  // The listener, while the host runs. The instance that gets a field's
  // keys or text is the one the daemon uses now: the actions go to it.
  EngineListener* listener_for(IBusEngine* engine, bool in_use) {
    if (stopping_) return nullptr;
    if (in_use) in_use_ = engine;
    return &listener_;
  }
  void on_focus_in(IBusEngine* engine, std::string_view client) {
    if (!listener_for(engine, true)) return;
    // Asking is what makes the client start sending its text.
    ask_for_surrounding_text(engine);
    // The desktop's indicator shows the properties of the focused engine.
    show_mode_on(engine, true);
    listener_.on_focus_in(client);
  }
  void on_property_picked(IBusEngine* engine, std::string_view key) {
    if (!listener_for(engine, true)) return;
    if (key == kUsModeProperty) listener_.on_mode_picked(EngineMode::Us);
    if (key == kThaiModeProperty) listener_.on_mode_picked(EngineMode::Thai);
  }

 private:
  // ---- The thread

  void serve() {
    g_main_context_push_thread_default(context_);
    g_main_loop_run(loop_);
    stopping_ = true;
    shut_down();
    g_main_context_pop_thread_default(context_);
  }

  bool schedule(Duration delay, std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (!accepting_) return false;
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(delay).count();
    GSource* source = milliseconds > 0 ? g_timeout_source_new(static_cast<guint>(milliseconds)) : g_idle_source_new();
    struct Job {
      Host* host;
      std::function<void()> task;
    };
    g_source_set_callback(
        source,
        [](gpointer data) {
          auto* job = static_cast<Job*>(data);
          // Work left over when the host stops is dropped.
          if (!job->host->stopping_) job->task();
          return G_SOURCE_REMOVE;
        },
        new Job{this, std::move(task)}, [](gpointer data) { delete static_cast<Job*>(data); });
    g_source_attach(source, context_);
    g_source_unref(source);
    return true;
  }

  IBusEngine* engine_in_use() const { return stopping_ ? nullptr : in_use_; }

  // The mode as the InputMode property: its symbol is what the indicator
  // shows (two characters at most), its menu switches the mode. The whole
  // list when a field takes the focus; on a change the property alone: the
  // daemon passes a list registered again on to no one (measured on GNOME
  // 43), an updated property to the desktop's indicator.
  void show_mode_on(IBusEngine* engine, bool whole) const {
    const bool thai = mode_ == EngineMode::Thai;
    const auto radio = [](const char* key, const char* label, bool checked) {
      return ibus_property_new(key, PROP_TYPE_RADIO, ibus_text_new_from_string(label), nullptr, nullptr, TRUE, TRUE,
                               checked ? PROP_STATE_CHECKED : PROP_STATE_UNCHECKED, nullptr);
    };
    IBusPropList* modes = ibus_prop_list_new();
    ibus_prop_list_append(modes, radio(kUsModeProperty, "English (US)", !thai));
    ibus_prop_list_append(modes, radio(kThaiModeProperty, "ไทย (เกษมณี)", thai));
    // Held, not floating: the library frees floating objects it is given.
    auto* mode = static_cast<IBusProperty*>(g_object_ref_sink(
        ibus_property_new(kModeProperty, PROP_TYPE_MENU,
                          ibus_text_new_from_string(thai ? "Quillora: ไทย (เกษมณี)" : "Quillora: English (US)"),
                          nullptr, nullptr, TRUE, TRUE, PROP_STATE_UNCHECKED, modes)));
    ibus_property_set_symbol(mode, ibus_text_new_from_string(thai ? "ไท" : "EN"));
    if (whole) {
      auto* properties = static_cast<IBusPropList*>(g_object_ref_sink(ibus_prop_list_new()));
      ibus_prop_list_append(properties, mode);
      ibus_engine_register_properties(engine, properties);
      g_object_unref(properties);
    } else {
      ibus_engine_update_property(engine, mode);
    }
    g_object_unref(mode);
  }

  // Without places to store it the call only asks the client for its text.
  static void ask_for_surrounding_text(IBusEngine* engine) {
    ibus_engine_get_surrounding_text(engine, nullptr, nullptr, nullptr);
  }

  // ---- Start: connect, register, remember the engine in use, take over

  void finish_start(std::string error) {
    std::lock_guard lock(start_mutex_);
    if (!start_outcome_) start_outcome_ = std::move(error);
    start_changed_.notify_all();
  }
  bool starting() {
    std::lock_guard lock(start_mutex_);
    return !start_outcome_.has_value();
  }
  // The answer if the start's time runs out before it succeeds.
  void remember_start_failure(std::string reason) {
    std::lock_guard lock(start_mutex_);
    last_start_failure_ = std::move(reason);
  }
  void set_stage(std::string stage) {
    std::lock_guard lock(start_mutex_);
    stage_ = std::move(stage);
  }

  // A daemon that went away while the engine started (or whose address
  // still names the one that went) is looked for again until the start's
  // time is up; `reason` is the answer if none comes.
  void retry_start(std::string reason) {
    detach();
    remember_start_failure(std::move(reason));
    set_stage("waiting for ibus-daemon to come back");
    schedule(kStartRetryInterval, [this] {
      if (!stopping_ && starting()) connect_to_published_daemon("connecting to ibus-daemon again");
    });
  }

  // The address is looked for again while the start has time: the caller
  // has seen a daemon answer, so none is one restarting.
  void connect_to_published_daemon(std::string stage) {
    if (const auto address = daemon_address()) {
      set_stage(std::move(stage));
      connect(*address);
    } else {
      retry_start("IBus is not running in this session (no ibus-daemon has published its address; ibus-daemon -drx "
                  "starts one)");
    }
  }

  // A call of the start that failed: on a connection the daemon closed, the
  // start goes on with the daemon that replaces it.
  void start_call_failed(std::string reason) {
    if (std::exchange(closed_answer_seen_, false) || (connection_ && g_dbus_connection_is_closed(connection_))) {
      retry_start("IBus closed the connection");
      return;
    }
    finish_start(std::move(reason));
  }

  void begin() {
    ibus_init();
    connect_to_published_daemon("connecting to ibus-daemon");
  }

  void connect(const std::string& address) {
    address_ = address;
    ++pending_;
    connect_to(address, cancellable_, &Host::connected, this);
  }

  static void connected(GObject*, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<Host*>(data);
    --self->pending_;
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, &error);
    if (!connection) {
      const std::string reason = error_text(error);
      if (self->starting()) self->retry_start("IBus did not accept a connection: " + reason);
      else if (!self->stopping_) self->reconnect_later();
      return;
    }
    if (self->stopping_) {
      g_object_unref(connection);
      return;
    }
    self->attach(connection);
  }

  void attach(GDBusConnection* connection) {
    connection_ = connection;
    closed_answer_seen_ = false;
    g_object_set_data(G_OBJECT(connection_), kHostKey, this);
    g_signal_connect(connection_, "closed", G_CALLBACK(&Host::closed), this);
    engine_watch_ = g_dbus_connection_signal_subscribe(connection_, nullptr, IBUS_INTERFACE_IBUS, "GlobalEngineChanged",
                                                       IBUS_PATH_IBUS, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                       &Host::global_engine_changed, this, nullptr);
    factory_ = ibus_factory_new(connection_);
    ibus_factory_add_engine(factory_, kEngineName, quillora_engine_get_type());
    ibus_factory_add_engine(factory_, kThaiEngineName, quillora_engine_get_type());
    g_signal_connect(factory_, "create-engine", G_CALLBACK(&Host::create_engine), this);

    // Owning the component's name makes this connection the engine's
    // factory where the daemon knows the engine from its installed
    // component file; else the engine is registered as this program runs.
    set_stage("taking the engine's name");
    ++pending_;
    g_dbus_connection_call(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "RequestName",
                           g_variant_new("(su)", EngineComponent::kName.data(), IBUS_BUS_NAME_FLAG_DO_NOT_QUEUE),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_, &Host::name_taken, this);
  }

  static void name_taken(GObject* connection, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<Host*>(data);
    std::string reason;
    GVariant* value = self->reply(connection, result, &reason);
    guint32 answer = 0;
    if (value) {
      g_variant_get(value, "(u)", &answer);
      g_variant_unref(value);
    }
    if (self->stopping_) return;
    if (answer != IBUS_BUS_REQUEST_NAME_REPLY_PRIMARY_OWNER && answer != IBUS_BUS_REQUEST_NAME_REPLY_ALREADY_OWNER) {
      if (self->starting()) {
        if (value) self->finish_start(std::string("another program serves the engine ") + kEngineName);
        else self->start_call_failed("IBus refused the engine's name: " + reason);
      }
      return;
    }
    self->set_stage("looking for the installed engine");
    const gchar* names[] = {kEngineName, kThaiEngineName, nullptr};
    self->call("GetEnginesByNames", g_variant_new("(^as)", names), &Host::engines_found);
  }

  static void engines_found(GObject* connection, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<Host*>(data);
    std::string reason;
    bool installed = false;
    if (GVariant* value = self->reply(connection, result, &reason)) {
      GVariant* list = g_variant_get_child_value(value, 0);
      installed = g_variant_n_children(list) > 0;
      g_variant_unref(list);
      g_variant_unref(value);
    }
    if (self->stopping_) return;
    if (installed) return self->after_registration();
    using C = EngineComponent;
    IBusComponent* component =
        ibus_component_new(C::kName.data(), C::kDescription.data(), "1.0", "", C::kAuthor.data(), "", "", "");
    for (const auto& [name, longname, symbol] : {std::array{C::kEngineName, C::kLongName, C::kSymbol},
                                                 std::array{C::kThaiEngineName, C::kThaiLongName, C::kThaiSymbol}}) {
      ibus_component_add_engine(
          component, ibus_engine_desc_new_varargs("name", name.data(), "longname", longname.data(), "description",
                                                  C::kEngineDescription.data(), "language", C::kLanguage.data(),
                                                  "license", "", "author", C::kAuthor.data(), "icon", "", "layout",
                                                  C::kLayout.data(), "symbol", symbol.data(), nullptr));
    }
    self->set_stage("registering the engine");
    self->call("RegisterComponent", g_variant_new("(v)", ibus_serializable_serialize(IBUS_SERIALIZABLE(component))),
               &Host::registered);
    g_object_unref(component);
  }

  // Each instance is told which client a field belongs to when it takes the
  // focus (FocusInId in place of FocusIn).
  static IBusEngine* create_engine(IBusFactory*, const gchar* name, gpointer data) {
    auto* self = static_cast<Host*>(data);
    if (name == nullptr || !is_ours(name)) return nullptr;
    const std::string path = "/org/quillora/Engine/" + std::to_string(++self->engines_made_);
    return IBUS_ENGINE(g_object_new(quillora_engine_get_type(), "engine-name", name, "object-path", path.c_str(),
                                    "connection", self->connection_, "has-focus-id", TRUE, nullptr));
  }

  void call(const char* method, GVariant* parameters, GAsyncReadyCallback done) {
    ++pending_;
    g_dbus_connection_call(connection_, IBUS_SERVICE_IBUS, IBUS_PATH_IBUS, IBUS_INTERFACE_IBUS, method, parameters,
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancellable_, done, this);
  }

  // The reply of a call on the daemon; none when it failed, with `reason`.
  GVariant* reply(GObject* connection, GAsyncResult* result, std::string* reason) {
    --pending_;
    GError* error = nullptr;
    GVariant* value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, &error);
    if (!value) {
      // The daemon's end may show in a call's answer before the connection
      // says it closed.
      if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED)) closed_answer_seen_ = true;
      *reason = error_text(error);
    }
    return value;
  }

  static void registered(GObject* connection, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<Host*>(data);
    std::string reason;
    GVariant* value = self->reply(connection, result, &reason);
    if (!value) {
      if (self->starting()) self->start_call_failed("IBus refused to register the engine: " + reason);
      return;
    }
    g_variant_unref(value);
    if (self->stopping_) return;
    self->after_registration();
  }

  void after_registration() {
    set_stage("reading the engine in use");
    ++pending_;
    g_dbus_connection_call(connection_, IBUS_SERVICE_IBUS, IBUS_PATH_IBUS, "org.freedesktop.DBus.Properties",
                           "Get", g_variant_new("(ss)", IBUS_INTERFACE_IBUS, "GlobalEngine"), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, cancellable_, &Host::global_engine_read, this);
  }

  static void global_engine_read(GObject* connection, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<Host*>(data);
    std::string reason;
    // None in use yet is no error here.
    if (GVariant* value = self->reply(connection, result, &reason)) {
      GVariant* boxed = nullptr;
      g_variant_get(value, "(v)", &boxed);
      if (IBusSerializable* desc = ibus_serializable_deserialize(boxed); desc && IBUS_IS_ENGINE_DESC(desc)) {
        self->global_engine_ = ibus_engine_desc_get_name(IBUS_ENGINE_DESC(desc));
        g_object_unref(desc);
      }
      g_variant_unref(boxed);
      g_variant_unref(value);
    }
    if (self->stopping_) return;
    if (self->reconnecting_) {
      // Registered again after the daemon restarted, and not made the one
      // in use: the daemon, its panel or the user chose another since.
      self->reconnecting_ = false;
      log_line("IBus restarted: the engine " + std::string(kEngineName) +
               " is registered again but not in use; pick it to type with it (ibus engine " + kEngineName + ")");
      self->set_active(is_ours(self->global_engine_));
      return;
    }
    if (!self->starting()) return;
    self->use_engine();
  }

  void use_engine() {
    set_stage("making the engine the one in use");
    call("SetGlobalEngine", g_variant_new("(s)", kEngineName), &Host::engine_set);
  }

  static void engine_set(GObject* connection, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<Host*>(data);
    std::string reason;
    GVariant* value = self->reply(connection, result, &reason);
    if (!value) {
      const std::string failure = "IBus refused to use the engine: " + reason;
      // The daemon drops a switch of the engine in use when another comes
      // meanwhile: as it starts, its panel switches to its own first engine
      // (seen under KWin on a loaded machine). The switch is asked again
      // while the start has time.
      if (self->starting() && !self->closed_answer_seen_ && reason.ends_with(kSwitchOvertaken)) {
        self->remember_start_failure(failure);
        self->schedule(kStartRetryInterval, [self] {
          if (!self->stopping_ && self->starting() && self->connection_) self->use_engine();
        });
        return;
      }
      self->start_call_failed(failure);
      return;
    }
    g_variant_unref(value);
    if (self->stopping_) return;
    // The change is also signalled; whichever comes first counts.
    self->engine_in_use_is(kEngineName);
    self->finish_start("");
  }

  // ---- The engine in use: ours, or another the user or the desktop picked

  static void global_engine_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                    GVariant* parameters, gpointer data) {
    auto* self = static_cast<Host*>(data);
    const gchar* name = nullptr;
    g_variant_get(parameters, "(&s)", &name);
    if (!self->stopping_) self->engine_in_use_is(name);
  }

  // Picked after another engine, ours starts in the mode its name says. The
  // desktop's switch from one of its names to the other (GNOME's
  // Super+Space with both listed) switches the mode: after the program's own
  // switch that follows a layout fix the mode may already be the one the
  // name says, and the user's switch still brings the other.
  void engine_in_use_is(const std::string& name) {
    const bool was_ours = is_ours(global_engine_);
    if (is_ours(name) && !was_ours) previous_engine_ = global_engine_;
    const bool switched_names = was_ours && is_ours(name) && name != global_engine_;
    global_engine_ = name;
    set_active(is_ours(name));
    if (switched_names) listener_.on_mode_picked(mode_ == EngineMode::Us ? EngineMode::Thai : EngineMode::Us);
    else if (!was_ours && name == kThaiEngineName) listener_.on_mode_picked(EngineMode::Thai);
  }

  void set_active(bool active) {
    if (active == active_) return;
    active_ = active;
    if (active) {
      log_line("IBus: typing through the engine " + std::string(kEngineName) + "; the engine in use before was " +
               (previous_engine_.empty() ? std::string("none") : previous_engine_));
    } else if (connection_) {
      log_line("IBus: " + global_engine_ + " was picked; the typing help waits until the engine " + kEngineName +
               " is picked again (ibus engine " + kEngineName + ")");
    }
    listener_.on_engine_active(active);
  }

  // ---- The daemon going away and coming back

  static void closed(GDBusConnection*, gboolean, GError*, gpointer data) {
    auto* self = static_cast<Host*>(data);
    if (self->stopping_) return;
    self->detach();
    if (self->starting()) {
      self->retry_start("IBus closed the connection");
      return;
    }
    self->set_active(false);
    self->reconnect_later();
  }

  // Looks for the daemon's new address until one answers.
  void reconnect_later() {
    reconnect_timer_ = g_timeout_source_new(static_cast<guint>(kReconnectInterval.count()));
    g_source_set_callback(
        reconnect_timer_,
        [](gpointer data) {
          auto* self = static_cast<Host*>(data);
          g_clear_pointer(&self->reconnect_timer_, g_source_unref);
          if (const auto address = daemon_address()) {
            self->reconnecting_ = true;
            self->connect(*address);
          } else {
            self->reconnect_later();
          }
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(reconnect_timer_, context_);
  }

  // ---- The end

  void detach() {
    if (!connection_) return;
    g_signal_handlers_disconnect_by_data(connection_, this);
    g_object_set_data(G_OBJECT(connection_), kHostKey, nullptr);
    g_dbus_connection_signal_unsubscribe(connection_, engine_watch_);
    // Destroying the factory destroys the engines it made.
    if (factory_) ibus_object_destroy(IBUS_OBJECT(factory_));
    g_clear_object(&factory_);
    in_use_ = nullptr;
    g_clear_object(&connection_);
    global_engine_.clear();
  }

  void shut_down() {
    if (reconnect_timer_) {
      g_source_destroy(reconnect_timer_);
      g_clear_pointer(&reconnect_timer_, g_source_unref);
    }
    if (!connection_) g_cancellable_cancel(cancellable_);
    // A call on its way (the switch to ours) decides whether ours is in use.
    iterate_until(context_, [this] { return pending_ == 0 || !connection_; }, kLeavingPatience);
    g_cancellable_cancel(cancellable_);
    if (connection_) leave_daemon();
    // Cancelled calls still report, on this context only: what has not
    // reported by then never runs, as nothing serves the context afterwards.
    iterate_until(context_, [this] { return pending_ == 0; }, kLeavingPatience);
    while (g_main_context_iteration(context_, FALSE)) {
    }
  }

  // When the engine's connection ends, the daemon drops the engine in use,
  // whichever it is (typing then reaches no engine at all): the one that
  // should be in use is picked again from a second connection, once the
  // daemon has seen the first go. That is the previous engine when ours is
  // in use, else the one the user or the desktop picked.
  void leave_daemon() {
    const std::string restored = is_ours(global_engine_) ? previous_engine_ : global_engine_;
    const std::string name = g_dbus_connection_get_unique_name(connection_);
    GDBusConnection* witness = restored.empty() ? nullptr : open_connection(context_, address_, kLeavingPatience);
    bool gone = false;
    guint watch = 0;
    if (witness) {
      watch = g_dbus_connection_signal_subscribe(
          witness, nullptr, "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus", name.c_str(),
          G_DBUS_SIGNAL_FLAGS_NONE,
          [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer data) {
            *static_cast<bool*>(data) = true;
          },
          &gone, nullptr);
      // Its answer means the daemon has taken the subscription.
      call_daemon(context_, witness, "org.freedesktop.DBus.Peer", "Ping", nullptr, kLeavingPatience);
    }
    GDBusConnection* connection = G_DBUS_CONNECTION(g_object_ref(connection_));
    detach();
    // The daemon passes the engine's signals on from an idle callback, and
    // aborts when their sender's connection is gone by then: it has read
    // them all once it answers, and passes them on while it waits.
    call_daemon(context_, connection, "org.freedesktop.DBus.Peer", "Ping", nullptr, kLeavingPatience);
    iterate_until(context_, [] { return false; }, kSignalsPassedOn);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    if (!witness) return;
    iterate_until(context_, [&] { return gone; }, kLeavingPatience);
    g_dbus_connection_signal_unsubscribe(witness, watch);
    if (gone) {
      call_daemon(context_, witness, IBUS_INTERFACE_IBUS, "SetGlobalEngine", g_variant_new("(s)", restored.c_str()),
                  kLeavingPatience);
    }
    g_dbus_connection_close_sync(witness, nullptr, nullptr);
    g_object_unref(witness);
  }

  EngineListener& listener_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GCancellable* cancellable_ = nullptr;
  std::thread thread_;

  std::mutex mutex_;
  bool accepting_ = true;

  std::mutex start_mutex_;
  std::condition_variable start_changed_;
  // Empty when the engine is in use.
  std::optional<std::string> start_outcome_;
  std::string stage_ = "starting";
  std::string last_start_failure_;

  // The host thread's own.
  bool stopping_ = false;
  bool reconnecting_ = false;
  bool closed_answer_seen_ = false;
  int pending_ = 0;
  std::string address_;
  GDBusConnection* connection_ = nullptr;
  IBusFactory* factory_ = nullptr;
  int engines_made_ = 0;
  guint engine_watch_ = 0;
  GSource* reconnect_timer_ = nullptr;
  IBusEngine* in_use_ = nullptr;
  std::string global_engine_;
  std::string previous_engine_;
  bool active_ = false;
  EngineMode mode_ = EngineMode::Us;
};

Host* host_of(IBusEngine* engine) {
  GDBusConnection* connection = ibus_service_get_connection(IBUS_SERVICE(engine));
  return connection ? static_cast<Host*>(g_object_get_data(G_OBJECT(connection), kHostKey)) : nullptr;
}

void quillora_engine_destroy(IBusObject* object) {
  if (Host* host = host_of(IBUS_ENGINE(object))) host->engine_destroyed(IBUS_ENGINE(object));
  IBUS_OBJECT_CLASS(quillora_engine_parent_class)->destroy(object);
}

EngineListener* listener_of(IBusEngine* engine, bool in_use) {
  Host* host = host_of(engine);
  return host ? host->listener_for(engine, in_use) : nullptr;
}

gboolean quillora_engine_process_key_event(IBusEngine* engine, guint keyval, guint keycode, guint state) {
  EngineListener* listener = listener_of(engine, true);
  return listener && listener->on_key(EngineKey{keyval, keycode, state});
}

void quillora_engine_focus_in(IBusEngine* engine) {
  if (Host* host = host_of(engine)) host->on_focus_in(engine, "");
}

void quillora_engine_focus_in_id(IBusEngine* engine, const gchar*, const gchar* client) {
  if (Host* host = host_of(engine)) host->on_focus_in(engine, client != nullptr ? client : "");
}

void quillora_engine_focus_out(IBusEngine* engine) {
  if (EngineListener* listener = listener_of(engine, false)) listener->on_focus_out();
}

void quillora_engine_focus_out_id(IBusEngine* engine, const gchar*) { quillora_engine_focus_out(engine); }

void quillora_engine_reset(IBusEngine* engine) {
  if (EngineListener* listener = listener_of(engine, false)) listener->on_reset();
}

// Not chained up: the parent would keep the whole text, which may be
// megabytes, and turn all of it into code points at every delete. The
// engine keeps what it needs and only ever asks the client for its text
// (ibus_engine_get_surrounding_text with no places to store it).
void quillora_engine_set_surrounding_text(IBusEngine* engine, IBusText* text, guint cursor, guint anchor) {
  if (text == nullptr) return;
  if (EngineListener* listener = listener_of(engine, true)) {
    listener->on_surrounding_text(ibus_text_get_text(text), cursor, anchor);
  }
}

void quillora_engine_set_cursor_location(IBusEngine* engine, gint x, gint y, gint width, gint height) {
  if (EngineListener* listener = listener_of(engine, true)) {
    listener->on_cursor_location(ScreenRect{static_cast<double>(x), static_cast<double>(y),
                                            static_cast<double>(width), static_cast<double>(height)});
  }
}

void quillora_engine_set_content_type(IBusEngine* engine, guint purpose, guint) {
  if (EngineListener* listener = listener_of(engine, true)) {
    listener->on_purpose(purpose == IBUS_INPUT_PURPOSE_PASSWORD ? FieldPurpose::Password
                         : purpose == IBUS_INPUT_PURPOSE_PIN    ? FieldPurpose::Pin
                                                                : FieldPurpose::Other);
  }
}

void quillora_engine_property_activate(IBusEngine* engine, const gchar* name, guint state) {
  if (state != PROP_STATE_CHECKED || name == nullptr) return;
  if (Host* host = host_of(engine)) host->on_property_picked(engine, name);
}

void quillora_engine_candidate_clicked(IBusEngine* engine, guint index, guint, guint) {
  if (EngineListener* listener = listener_of(engine, true)) listener->on_candidate_clicked(index);
}

void quillora_engine_class_init(QuilloraEngineClass* klass) {
  IBUS_OBJECT_CLASS(klass)->destroy = quillora_engine_destroy;
  IBusEngineClass* engine = IBUS_ENGINE_CLASS(klass);
  engine->process_key_event = quillora_engine_process_key_event;
  engine->focus_in = quillora_engine_focus_in;
  engine->focus_in_id = quillora_engine_focus_in_id;
  engine->focus_out = quillora_engine_focus_out;
  engine->focus_out_id = quillora_engine_focus_out_id;
  engine->reset = quillora_engine_reset;
  engine->set_surrounding_text = quillora_engine_set_surrounding_text;
  engine->set_cursor_location = quillora_engine_set_cursor_location;
  engine->set_content_type = quillora_engine_set_content_type;
  engine->candidate_clicked = quillora_engine_candidate_clicked;
  engine->property_activate = quillora_engine_property_activate;
}

}  // namespace

bool EngineHost::daemon_answers(Duration timeout) {
  const auto address = daemon_address();
  if (!address) return false;
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  // A message-bus connection says Hello and waits for the daemon's answer.
  GDBusConnection* connection = open_connection(context, *address, timeout);
  if (connection) {
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return connection != nullptr;
}

std::expected<std::unique_ptr<EngineHost>, std::string> EngineHost::start(EngineListener& listener,
                                                                          Duration timeout) {
  auto host = std::make_unique<Host>(listener);
  if (auto error = host->start(timeout)) return std::unexpected(std::move(*error));
  return host;
}

}  // namespace quillora::ibus
