#include <cmath>
#include <utility>

#include "base/diag.h"
#include "shell/bridge_message.h"
#include "shell/grant.h"
#include "shell/gtk/bridge_script.h"
#include "shell/gtk/gtk_internal.h"

namespace quillora::gtk {
namespace {

constexpr const char* kMessageHandler = "quillora";

int whole(double value) { return static_cast<int>(std::lround(value)); }

// A reply the page waits for; answered and released on the main thread only.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

void send_answer(PendingReply* pending, const CommandAnswer& answer) {
  JSCValue* value = jsc_value_new_string(pending->context, answer_text(answer).c_str());
  webkit_script_message_reply_return_value(pending->reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(pending->reply);
  g_object_unref(pending->context);
  delete pending;
}

// Answers from any thread are carried to the main thread. When the
// application has ended first, the reply is left to the process's end.
CommandReply::Sink reply_sink(std::shared_ptr<MainQueue> queue, PendingReply* pending) {
  return [queue = std::move(queue), pending](CommandAnswer answer) {
    (void)queue->post([pending, answer = std::move(answer)] { send_answer(pending, answer); });
  };
}

bool web_address(std::string_view uri) {
  return uri.starts_with("http://") || uri.starts_with("https://") || uri.starts_with("mailto:") ||
         uri.starts_with("tel:");
}

std::string scheme_of(std::string_view uri) {
  const auto colon = uri.find(':');
  return colon == std::string_view::npos ? std::string("no") : std::string(uri.substr(0, colon));
}

// The page draws over what the window held: where it has become clearer (a
// fade, a shape that shrank), the old pixels would stay and pile up.
gboolean clear_before_drawing(GtkWidget*, cairo_t* cairo, gpointer) {
  cairo_save(cairo);
  cairo_set_operator(cairo, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cairo);
  cairo_restore(cairo);
  return FALSE;
}

}  // namespace

GtkShellWindow::GtkShellWindow(GtkBackend::Impl& backend, const WindowConfig& config)
    : backend_(backend), config_(config) {
  window_ = gtk_window_new(config.overlay ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
  g_object_ref_sink(window_);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, config.title.c_str());
  if (config.transparent) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_))) {
      gtk_widget_set_visual(window_, visual);
    }
    gtk_widget_set_app_paintable(window_, TRUE);
    g_signal_connect(window_, "draw", G_CALLBACK(&clear_before_drawing), nullptr);
  }
  gtk_window_set_decorated(window, config.decorated);
  if (config.decorated && config.title_hidden) {
    // A title bar GTK draws itself, so that it follows the application's
    // light or dark theme on any window manager. It keeps the title: on these
    // desktops the title bar is where a window says what it is.
    GtkWidget* bar = gtk_header_bar_new();
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
    gtk_header_bar_set_title(GTK_HEADER_BAR(bar), config.title.c_str());
    gtk_widget_show_all(bar);
    gtk_window_set_titlebar(window, bar);
  }
  gtk_window_set_keep_above(window, config.always_on_top);
  if (config.all_workspaces) gtk_window_stick(window);
  gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, config.skip_taskbar);
  gtk_window_set_focus_on_map(window, config.focused);

  content_ = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(
      bridge_script_for(config.label).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      std::array<const char*, 2>{"quillora://app/*", nullptr}.data(), nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kMessageHandler, nullptr);
  g_signal_connect(content_, "script-message-with-reply-received::quillora", G_CALLBACK(&on_message_signal), this);

  // Related to the anchor: one web process for all windows. Each view keeps
  // its own content manager (its own message handler) and settings.
  WebKitSettings* settings = backend.new_view_settings();
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", backend.anchor_view,
                                       "user-content-manager", content_, "settings", settings, nullptr));
  g_object_unref(settings);
  if (config.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&on_web_process_terminated), this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  show_icons_on(window_, backend.icons);
  if (config.transparent && config.cut_to_drawing) shape_ = std::make_unique<DrawnShape>(window_, view_);

  // A window GTK may not resize takes its page's natural size, the height
  // of the content: a fixed window is instead held at its size by its
  // geometry hints (the window manager then offers no resizing either).
  gtk_window_set_default_size(window, whole(config.size.width), whole(config.size.height));
  if (!config.resizable) fixed_size_ = config.size;
  apply_geometry_hints();
  if (config.position) (void)set_position(*config.position);

  g_signal_connect(window_, "delete-event", G_CALLBACK(&on_delete), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(&on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(&on_focus_out), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(&on_configure), this);
  g_signal_connect(view_, "size-allocate", G_CALLBACK(&on_size_allocate), this);

  committed_uri_ = std::string(kAppOrigin) + config.url;
  // Without a compositor nothing blends a transparent window with what lies
  // below: its empty page would paint an opaque black box over the desktop.
  // Such a window is mapped only once it is shown, when it has something to
  // show.
  const bool blends = !config.transparent || gdk_screen_is_composited(gtk_widget_get_screen(window_));
  if (config.visible && blends) {
    if (config.focused) {
      gtk_window_present(window);
    } else {
      gtk_widget_show(window_);
    }
  }
}

GtkShellWindow::~GtkShellWindow() { destroy(); }

void GtkShellWindow::destroy() {
  if (!window_) return;
  g_signal_handlers_disconnect_by_data(content_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  webkit_user_content_manager_unregister_script_message_handler(content_, kMessageHandler);
  shape_.reset();
  gtk_widget_destroy(window_);
  g_object_unref(window_);
  g_object_unref(content_);
  window_ = nullptr;
  view_ = nullptr;
  content_ = nullptr;
}

ShellResult GtkShellWindow::usable(const char* operation) const {
  if (!backend_.on_main_thread()) return std::unexpected(std::string(operation) + " runs on the main thread");
  if (!window_) return std::unexpected("the window " + config_.label + " is gone");
  return {};
}

ShellResult GtkShellWindow::show() {
  if (auto ok = usable("show"); !ok) return ok;
  gtk_widget_show(window_);
  return {};
}

ShellResult GtkShellWindow::hide() {
  if (auto ok = usable("hide"); !ok) return ok;
  gtk_widget_hide(window_);
  return {};
}

ShellResult GtkShellWindow::set_focus() {
  if (auto ok = usable("set_focus"); !ok) return ok;
  gtk_window_present(GTK_WINDOW(window_));
  // GNOME's window manager may give the focus to a window it maps below the
  // one in use (one of XWayland's, shown again when the user started the
  // program from the desktop's launcher): raised once it has the focus,
  // which is when a raise is allowed.
  if (gtk_window_is_active(GTK_WINDOW(window_))) {
    gdk_window_raise(gtk_widget_get_window(window_));
  } else {
    raise_when_focused_ = true;
  }
  return {};
}

std::expected<bool, std::string> GtkShellWindow::is_visible() {
  if (auto ok = usable("is_visible"); !ok) return std::unexpected(ok.error());
  return static_cast<bool>(gtk_widget_get_visible(window_));
}

ShellResult GtkShellWindow::set_position(LogicalPosition position) {
  if (auto ok = usable("set_position"); !ok) return ok;
  const GdkRectangle origin = backend_.primary_geometry();
  gtk_window_move(GTK_WINDOW(window_), origin.x + whole(position.x), origin.y + whole(position.y));
  return {};
}

ShellResult GtkShellWindow::set_size(LogicalSize size) {
  if (auto ok = usable("set_size"); !ok) return ok;
  if (fixed_size_) {
    fixed_size_ = size;
    apply_geometry_hints();
  }
  gtk_window_resize(GTK_WINDOW(window_), std::max(1, whole(size.width)), std::max(1, whole(size.height)));
  return {};
}

ShellResult GtkShellWindow::set_ignore_cursor_events(bool ignore) {
  if (auto ok = usable("set_ignore_cursor_events"); !ok) return ok;
  // An empty input shape lets every click through to what lies below.
  cairo_region_t* empty = ignore ? cairo_region_create() : nullptr;
  gtk_widget_input_shape_combine_region(window_, empty);
  if (empty) cairo_region_destroy(empty);
  return {};
}

ShellResult GtkShellWindow::set_focusable(bool focusable) {
  if (auto ok = usable("set_focusable"); !ok) return ok;
  gtk_window_set_accept_focus(GTK_WINDOW(window_), focusable);
  gtk_window_set_focus_on_map(GTK_WINDOW(window_), focusable && config_.focused);
  return {};
}

ShellResult GtkShellWindow::set_visible_on_all_workspaces(bool visible) {
  if (auto ok = usable("set_visible_on_all_workspaces"); !ok) return ok;
  if (visible) {
    gtk_window_stick(GTK_WINDOW(window_));
  } else {
    gtk_window_unstick(GTK_WINDOW(window_));
  }
  return {};
}

ShellResult GtkShellWindow::make_non_activating_panel(double aspect_width, double aspect_height) {
  if (auto ok = usable("make_non_activating_panel"); !ok) return ok;
  if (!(aspect_width > 0) || !(aspect_height > 0)) return std::unexpected(std::string("the proportion must be positive"));
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_accept_focus(window, FALSE);
  gtk_window_set_focus_on_map(window, FALSE);
  gtk_window_set_keep_above(window, TRUE);
  gtk_window_stick(window);
  gtk_window_set_skip_taskbar_hint(window, TRUE);
  gtk_window_set_skip_pager_hint(window, TRUE);
  aspect_ = std::pair{aspect_width, aspect_height};
  apply_geometry_hints();
  return {};
}

void GtkShellWindow::apply_geometry_hints() {
  GdkGeometry geometry{};
  int mask = 0;
  if (config_.min_size) {
    geometry.min_width = whole(config_.min_size->width);
    geometry.min_height = whole(config_.min_size->height);
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (config_.max_size) {
    geometry.max_width = whole(config_.max_size->width);
    geometry.max_height = whole(config_.max_size->height);
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (fixed_size_) {
    geometry.min_width = geometry.max_width = std::max(1, whole(fixed_size_->width));
    geometry.min_height = geometry.max_height = std::max(1, whole(fixed_size_->height));
    mask |= GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE;
  }
  if (aspect_) {
    geometry.min_aspect = geometry.max_aspect = aspect_->first / aspect_->second;
    mask |= GDK_HINT_ASPECT;
  }
  if (mask) gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, static_cast<GdkWindowHints>(mask));
}

std::expected<std::optional<Monitor>, std::string> GtkShellWindow::current_monitor() {
  if (auto ok = usable("current_monitor"); !ok) return std::unexpected(ok.error());
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  return backend_.monitor_at(x + width / 2, y + height / 2);
}

void GtkShellWindow::load() {
  if (!view_ || std::exchange(load_requested_, true)) return;
  webkit_web_view_load_uri(view_, committed_uri_.c_str());
}

void GtkShellWindow::evaluate(const std::string& script) {
  if (!view_ || !load_requested_) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

gboolean GtkShellWindow::on_message_signal(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                           gpointer self) {
  return static_cast<GtkShellWindow*>(self)->on_message(value, reply);
}

bool GtkShellWindow::on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                   JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
  CommandReply answer(reply_sink(backend_.queue, pending));

  const char* uri = webkit_web_view_get_uri(view_);
  const std::string page = uri ? uri : "";
  std::optional<BridgeMessage> message;
  if (jsc_value_is_string(value)) {
    gchar* text = jsc_value_to_string(value);
    message = read_bridge_message(text);
    g_free(text);
  }
  if (!message) {
    answer.reject(kUnreadableMessageText);
    return true;
  }

  if (message->kind == BridgeMessage::Kind::Command) {
    // The application's commands answer the application's own pages only.
    if (!page.starts_with(kAppOrigin)) {
      answer.reject("commands are not allowed from this page");
      return true;
    }
    if (message->argument_error) {
      answer.reject(*message->argument_error);
      return true;
    }
    CommandCall call{message->name, std::move(message->args), std::move(answer)};
    if (!backend_.command_handler || !backend_.command_handler(call)) {
      call.reply.reject(command_not_found_text(call.name));
    }
    return true;
  }
  const std::string& op = message->name;
  if (auto granted = check_grant(backend_.context->grant, config_.label, page, op, message->args); !granted) {
    answer.reject(granted.error());
    return true;
  }
  if (message->argument_error) {
    answer.reject(*message->argument_error);
    return true;
  }
  std::string error;
  Json result = run_operation(op, message->args, error);
  if (!error.empty()) {
    answer.reject(error);
  } else {
    answer.resolve(dump_compact(result));
  }
  return true;
}

Json GtkShellWindow::run_operation(const std::string& op, const ParsedJson& args, std::string& error) {
  GtkWindow* window = GTK_WINDOW(window_);
  const int scale = gtk_widget_get_scale_factor(window_);
  auto number = [&](const char* key) -> std::optional<double> {
    const auto found = args.find(key);
    if (found == args.end() || !found->is_number()) {
      error = std::string(op) + " needs a number " + key;
      return std::nullopt;
    }
    return found->get<double>();
  };
  auto text = [&](const char* key) -> std::optional<std::string> {
    const auto found = args.find(key);
    if (found == args.end() || !found->is_string()) {
      error = std::string(op) + " needs a text " + key;
      return std::nullopt;
    }
    return found->get<std::string>();
  };
  auto done = [&](ShellResult result) -> Json {
    if (!result) error = result.error();
    return nullptr;
  };

  if (op == "window.scale_factor") return scale;
  if (op == "window.outer_position") return outer_position();
  if (op == "window.inner_size") return inner_size();
  if (op == "window.set_position") {
    const auto x = number("x");
    const auto y = number("y");
    return x && y ? done(set_position({*x, *y})) : nullptr;
  }
  if (op == "window.set_size") {
    const auto width = number("width");
    const auto height = number("height");
    return width && height ? done(set_size({*width, *height})) : nullptr;
  }
  if (op == "window.start_dragging") {
    GdkSeat* seat = gdk_display_get_default_seat(backend_.display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) {
      error = "there is no pointer to drag with";
      return nullptr;
    }
    // The page asks on its press, a while after it: a touchpad's tap sends
    // the release at once, so the button may already be up. A drag begun
    // then would follow the pointer until the next click and drop the window
    // there; only a button still held starts one.
    GdkWindow* shown = gtk_widget_get_window(window_);
    GdkModifierType held{};
    if (shown) gdk_device_get_state(pointer, shown, nullptr, &held);
    if (!(held & GDK_BUTTON1_MASK)) return nullptr;
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window, GDK_BUTTON_PRIMARY, x, y, gtk_get_current_event_time());
    return nullptr;
  }
  if (op == "app.set_theme") {
    // GTK's dark variant is a setting of the whole screen: every title bar
    // and menu of the application follows it. No theme: the desktop's.
    GtkSettings* settings = gtk_widget_get_settings(window_);
    const auto theme = args.find("theme");
    if (theme == args.end() || theme->is_null()) {
      gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
    } else if (theme->is_string() && (*theme == "dark" || *theme == "light")) {
      g_object_set(settings, "gtk-application-prefer-dark-theme", static_cast<gboolean>(*theme == "dark"), nullptr);
    } else {
      error = "app.set_theme needs a theme: \"dark\", \"light\" or null";
    }
    return nullptr;
  }
  if (op == "window.toggle_maximize") {
    if (gtk_window_is_maximized(window)) {
      gtk_window_unmaximize(window);
    } else {
      gtk_window_maximize(window);
    }
    return nullptr;
  }
  if (op == "clipboard.write_text") {
    if (const auto value = text("text")) return done(backend_.owner->clipboard_write_text(*value));
    return nullptr;
  }
  if (op == "opener.open_url") {
    if (const auto url = text("url")) return done(backend_.owner->open_url(*url));
    return nullptr;
  }
  if (op == "event.emit") {
    if (const auto event = text("event")) return done(backend_.owner->emit(*event, args.value("payload", Json())));
    return nullptr;
  }
  error = op + " is not allowed";
  return nullptr;
}

gboolean GtkShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer self) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* window = static_cast<GtkShellWindow*>(self);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = raw ? raw : "";
  const bool link = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  const guint modifiers = webkit_navigation_action_get_modifiers(action);
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;

  if (!new_window && uri.starts_with(kAppOrigin) && !(link && (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)))) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // A link the user opens in a new window, or with Ctrl or Shift held, goes
  // to the desktop's handler when it is a web, mail or phone address. Nothing
  // else ever leaves the application's own content.
  if ((new_window || link) && webkit_navigation_action_is_user_gesture(action) && web_address(uri) &&
      (new_window || (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)))) {
    (void)window->backend_.owner->open_url(uri);
  } else {
    log_line("window " + window->config_.label + " refused to load a " + scheme_of(uri) + ": address");
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void GtkShellWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  if (event == WEBKIT_LOAD_FINISHED) window->backend_.page_loaded(*window);
  if (event != WEBKIT_LOAD_COMMITTED) return;
  if (const char* uri = webkit_web_view_get_uri(view)) window->committed_uri_ = uri;
}

// One crash ends the pages of every window, as they share the process; each
// loads its page again, in a new shared process.
void GtkShellWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                               gpointer self) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto* window = static_cast<GtkShellWindow*>(self);
  log_line("the web page of window " + window->config_.label + " ended (" +
           (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit" : "crash") + "); loading it again");
  window->load_requested_ = true;
  webkit_web_view_load_uri(view, window->committed_uri_.c_str());
}

Json GtkShellWindow::outer_position() const {
  const int scale = gtk_widget_get_scale_factor(window_);
  int x = 0;
  int y = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  const GdkRectangle origin = backend_.primary_geometry();
  return Json{{"x", (x - origin.x) * scale}, {"y", (y - origin.y) * scale}};
}

Json GtkShellWindow::inner_size() const {
  const int scale = gtk_widget_get_scale_factor(window_);
  return Json{{"width", gtk_widget_get_allocated_width(GTK_WIDGET(view_)) * scale},
              {"height", gtk_widget_get_allocated_height(GTK_WIDGET(view_)) * scale}};
}

// Tells the page of a change of its window's place or size, once per change.
void GtkShellWindow::notify_window_change(const char* kind, Json value, Json& last) {
  if (value == last) return;
  last = value;
  evaluate("window.__quillora_window_event && window.__quillora_window_event(" + dump_compact(Json(kind)) + ", " +
           dump_compact(value) + ");");
}

gboolean GtkShellWindow::on_configure(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  window->notify_window_change("moved", window->outer_position(), window->last_position_);
  return FALSE;
}

void GtkShellWindow::on_size_allocate(GtkWidget*, GdkRectangle*, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  window->notify_window_change("resized", window->inner_size(), window->last_size_);
}

gboolean GtkShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  const auto& handler = window->backend_.window_event_handler;
  if (!handler || handler(*window, WindowEvent{WindowEventKind::CloseRequested}) == WindowEventReply::Proceed) {
    // Windows live as long as the application: a close hides.
    gtk_widget_hide(window->window_);
  }
  return TRUE;
}

gboolean GtkShellWindow::on_focus_in(GtkWidget* widget, GdkEvent*, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  if (std::exchange(window->raise_when_focused_, false)) gdk_window_raise(gtk_widget_get_window(widget));
  if (const auto& handler = window->backend_.window_event_handler) {
    (void)handler(*window, WindowEvent{WindowEventKind::Focused});
  }
  return FALSE;
}

gboolean GtkShellWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  if (const auto& handler = window->backend_.window_event_handler) {
    (void)handler(*window, WindowEvent{WindowEventKind::Unfocused});
  }
  return FALSE;
}

}  // namespace quillora::gtk
