#include "shell/gtk/gtk_backend.h"

#include <gdk/gdkx.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/diag.h"
#include "base/environment.h"
#include "base/files.h"
#include "shell/grant.h"
#include "shell/gtk/gtk_internal.h"

namespace quillora {
namespace gtk {

bool MainQueue::post(Task task) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    tasks_.push_back(std::move(task));
    wake = !std::exchange(wake_pending_, true);
  }
  if (wake) {
    // The source holds the queue alive until it has run.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, &MainQueue::drain, new std::shared_ptr<MainQueue>(shared_from_this()),
                          [](gpointer data) { delete static_cast<std::shared_ptr<MainQueue>*>(data); });
    g_source_attach(source, nullptr);
    g_source_unref(source);
  }
  return true;
}

gboolean MainQueue::drain(gpointer data) {
  MainQueue& queue = **static_cast<std::shared_ptr<MainQueue>*>(data);
  std::deque<Task> batch;
  {
    std::lock_guard lock(queue.mutex_);
    batch.swap(queue.tasks_);
    queue.wake_pending_ = false;
  }
  for (auto& task : batch) {
    if (queue.closed()) break;
    task();
  }
  return G_SOURCE_REMOVE;
}

void MainQueue::close() {
  std::deque<Task> dropped;
  std::lock_guard lock(mutex_);
  closed_ = true;
  dropped.swap(tasks_);
}

bool MainQueue::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

std::string answer_text(const CommandAnswer& answer) {
  if (answer.kind == CommandAnswer::Kind::Value) {
    // The value goes in as written, keeping its key order; it is only checked.
    if (!Json::accept(answer.text)) {
      return dump_compact(Json{{"ok", false}, {"error", "the command gave an unreadable answer"}});
    }
    return R"({"ok":true,"value":)" + answer.text + "}";
  }
  Json envelope = Json::object();
  envelope["ok"] = false;
  envelope["error"] = answer.text;
  return dump_compact(envelope);
}

}  // namespace gtk

namespace {

constexpr const char* kNotMainThread = "this shell operation runs on the main thread";
// The web engine's switch of its JavaScript JIT, read by each process at start.
constexpr const char* kJavaScriptJit = "JSC_useJIT";

}  // namespace

GtkBackendOptions default_gtk_backend_options(int argc, char** argv) {
  GtkBackendOptions options;
  std::error_code ignored;
  options.executable = std::filesystem::read_symlink("/proc/self/exe", ignored);
  for (int i = 0; i < argc; ++i) options.arguments.emplace_back(argv[i]);
  if (auto folder = data_folder()) options.web_data_folder = *folder / "WebKit";
  return options;
}

std::expected<std::unique_ptr<GtkBackend>, std::string> GtkBackend::create(GtkBackendOptions options) {
  // Global shortcuts are X11 key grabs.
  gdk_set_allowed_backends("x11");
  // This process draws nothing with OpenGL: the web process hands the views
  // their pages as shared-memory images. Kept from opening an OpenGL display
  // here, GDK and the web engine spare this process the system's GL driver,
  // tens of megabytes with its software renderer. Both read these variables
  // once, while the display and the web context are made; the web process,
  // started later with the environment put back, still opens its own.
  const ScopedEnvironmentVariable no_gdk_gl("GDK_GL", "disable");
  const ScopedEnvironmentVariable no_egl_vendor("__EGL_VENDOR_LIBRARY_FILENAMES", "/dev/null");
  // The pages are small and run little script: without the JIT the web
  // process keeps about 16 MB less resident and starts its pages as fast. Set
  // before any thread runs, for the web processes to inherit; the
  // applications that open_url starts do not get it.
  ::setenv(kJavaScriptJit, "0", /*replace=*/0);
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected(std::string("cannot open an X11 display (DISPLAY is ") +
                           (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "not set") + ")");
  }
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  impl->create_web_context();
  impl->display = gdk_display_get_default();
  impl->shortcuts = std::make_unique<gtk::X11Shortcuts>(impl->display);
  return std::unique_ptr<GtkBackend>(new GtkBackend(std::move(impl)));
}

GtkBackend::GtkBackend(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { impl_->owner = this; }

GtkBackend::~GtkBackend() {
  impl_->queue->close();
  if (impl_->on_main_thread()) impl_->tear_down();
}

void GtkBackend::set_shortcut_handler(ShortcutHandler handler) { impl_->shortcuts->set_handler(std::move(handler)); }
void GtkBackend::set_setup_hook(SetupHook hook) { impl_->setup_hook = std::move(hook); }
void GtkBackend::set_window_event_handler(WindowEventHandler handler) {
  impl_->window_event_handler = std::move(handler);
}
void GtkBackend::set_command_handler(CommandCallHandler handler) { impl_->command_handler = std::move(handler); }

ShellResult GtkBackend::build(const AppContext& context) {
  if (impl_->phase != Impl::Phase::Created) return std::unexpected(std::string("the application is already built"));
  impl_->context = context;
  static std::once_flag named;
  std::call_once(named, [&] {
    // Screen readers name the application after the program, and the
    // desktop's window class comes from it: the name the user knows.
    g_set_prgname(context.product.name.c_str());
    g_set_application_name(context.product.name.c_str());
  });
  impl_->phase = Impl::Phase::Built;
  return {};
}

std::expected<int, std::string> GtkBackend::run(std::function<void()> on_exit) {
  if (!impl_->on_main_thread()) return std::unexpected(std::string(kNotMainThread));
  if (impl_->phase != Impl::Phase::Built) return std::unexpected(std::string("the application is not built"));

  impl_->create_anchor_view();
  impl_->icons = gtk::application_icons(impl_->context->window_icon_png);
  if (impl_->icons) gtk_window_set_default_icon_list(impl_->icons);
  for (const WindowConfig& config : impl_->context->windows) {
    impl_->windows.push_back(std::make_unique<gtk::GtkShellWindow>(*impl_, config));
  }
  // The first window, the main one, has the web process to itself until its
  // page has loaded; the others' pages follow.
  if (!impl_->windows.empty()) impl_->windows.front()->load();
  impl_->phase = Impl::Phase::Running;
  if (impl_->setup_hook) {
    if (auto setup = impl_->setup_hook(); !setup) {
      impl_->phase = Impl::Phase::Ended;
      impl_->queue->close();
      impl_->tear_down();
      return std::unexpected(setup.error());
    }
  }
  // An exit asked for during set-up ends the loop at once.
  while (!impl_->exit_requested) g_main_context_iteration(nullptr, TRUE);
  impl_->phase = Impl::Phase::Ended;
  impl_->queue->close();
  if (on_exit) on_exit();
  impl_->tear_down();
  std::lock_guard lock(impl_->exit_mutex);
  return impl_->exit_code.value_or(0);
}

Window* GtkBackend::window(std::string_view label) {
  for (const auto& window : impl_->windows) {
    if (window->label() == label) return window.get();
  }
  return nullptr;
}

GdkMonitor* GtkBackend::Impl::primary_gdk_monitor() const {
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  if (!primary && gdk_display_get_n_monitors(display) > 0) primary = gdk_display_get_monitor(display, 0);
  return primary;
}

GdkRectangle GtkBackend::Impl::primary_geometry() const {
  GdkMonitor* primary = primary_gdk_monitor();
  GdkRectangle geometry{0, 0, 0, 0};
  if (primary) gdk_monitor_get_geometry(primary, &geometry);
  return geometry;
}

Monitor GtkBackend::Impl::to_monitor(GdkMonitor* monitor) const {
  GdkRectangle geometry;
  gdk_monitor_get_geometry(monitor, &geometry);
  const GdkRectangle origin = primary_geometry();
  const int scale = gdk_monitor_get_scale_factor(monitor);
  return Monitor{
      .x = (geometry.x - origin.x) * scale,
      .y = (geometry.y - origin.y) * scale,
      .width = static_cast<std::uint32_t>(geometry.width * scale),
      .height = static_cast<std::uint32_t>(geometry.height * scale),
      .scale_factor = static_cast<double>(scale),
  };
}

std::optional<Monitor> GtkBackend::Impl::monitor_at(int x, int y) const {
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  if (!monitor) return std::nullopt;
  return to_monitor(monitor);
}

std::expected<std::optional<Monitor>, std::string> GtkBackend::primary_monitor() {
  if (!impl_->on_main_thread()) return std::unexpected(std::string(kNotMainThread));
  GdkMonitor* primary = impl_->primary_gdk_monitor();
  if (!primary) return std::optional<Monitor>{};
  return std::optional<Monitor>{impl_->to_monitor(primary)};
}

std::expected<std::vector<Monitor>, std::string> GtkBackend::available_monitors() {
  if (!impl_->on_main_thread()) return std::unexpected(std::string(kNotMainThread));
  std::vector<Monitor> monitors;
  const int count = gdk_display_get_n_monitors(impl_->display);
  for (int i = 0; i < count; ++i) monitors.push_back(impl_->to_monitor(gdk_display_get_monitor(impl_->display, i)));
  return monitors;
}

namespace {

// The call that hands an event to the page's bridge; the name and the
// payload enter the script only as JSON.
std::string event_script(std::string_view event, const Json& payload) {
  return "window.__quillora_event && window.__quillora_event(" + dump_compact(Json(std::string(event))) + ", " +
         dump_compact(payload) + ");";
}

}  // namespace

void GtkBackend::Impl::page_loaded(const gtk::GtkShellWindow& window) {
  if (windows.empty() || windows.front().get() != &window) return;
  // Each window loads its page once: a later load of the main page changes nothing.
  for (auto& other : windows) other->load();
}

void GtkBackend::Impl::deliver_event(const std::string& label, const std::string& script) {
  for (const auto& window : windows) {
    if (label.empty() || window->label() == label) window->evaluate(script);
  }
}

ShellResult GtkBackend::emit(std::string_view event, const Json& payload) { return emit_to({}, event, payload); }

// An empty label reaches every window.
ShellResult GtkBackend::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  Impl* impl = impl_.get();
  return post_to_main([impl, label = std::string(label), script = event_script(event, payload)] {
    impl->deliver_event(label, script);
  });
}

std::expected<Tray*, std::string> GtkBackend::create_tray(TraySpec spec) {
  if (!impl_->on_main_thread()) return std::unexpected(std::string(kNotMainThread));
  if (impl_->trays.contains(spec.id)) return std::unexpected("a tray icon " + spec.id + " exists already");
  const std::string id = spec.id;
  auto tray = std::make_unique<gtk::GtkShellTray>(*impl_, std::move(spec));
  Tray* created = tray.get();
  impl_->trays.emplace(id, std::move(tray));
  return created;
}

Tray* GtkBackend::tray(std::string_view id) {
  const auto found = impl_->trays.find(id);
  return found == impl_->trays.end() ? nullptr : found->second.get();
}

std::optional<TrayIcon> GtkBackend::default_window_icon() const {
  return impl_->context ? impl_->context->default_window_icon : std::nullopt;
}

void GtkBackend::unregister_all_shortcuts() {
  if (impl_->on_main_thread()) impl_->shortcuts->ungrab_all();
}

ShellResult GtkBackend::register_shortcut(const Shortcut& shortcut) {
  if (!impl_->on_main_thread()) return std::unexpected(std::string(kNotMainThread));
  return impl_->shortcuts->grab(shortcut);
}

std::expected<std::string, std::string> GtkBackend::clipboard_read_text() {
  if (!impl_->on_main_thread()) return std::unexpected(std::string(kNotMainThread));
  gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  if (!text) return std::unexpected(std::string("the clipboard holds no text"));
  std::string result(text);
  g_free(text);
  return result;
}

ShellResult GtkBackend::clipboard_write_text(std::string_view text) {
  if (!impl_->on_main_thread()) return std::unexpected(std::string(kNotMainThread));
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
  gtk_clipboard_store(clipboard);
  return {};
}

ShellResult GtkBackend::open_url(std::string_view url) {
  const std::string address(url);
  gchar* scheme = g_uri_parse_scheme(address.c_str());
  if (!scheme) return std::unexpected("not an address: " + address);
  g_free(scheme);
  // The desktop's handler for the address's scheme, started directly: the
  // address never passes through a shell.
  GAppLaunchContext* launch = g_app_launch_context_new();
  g_app_launch_context_unsetenv(launch, kJavaScriptJit);
  GError* error = nullptr;
  const bool launched = g_app_info_launch_default_for_uri(address.c_str(), launch, &error);
  g_object_unref(launch);
  if (!launched) {
    std::string message = error ? error->message : "the address could not be opened";
    g_clear_error(&error);
    return std::unexpected(message);
  }
  return {};
}

ShellResult GtkBackend::post_to_main(Task task) {
  if (!impl_->queue->post(std::move(task))) return std::unexpected(std::string("the application has ended"));
  return {};
}

ShellResult GtkBackend::request_exit(int code) {
  if (impl_->phase != Impl::Phase::Running) return std::unexpected(std::string("the event loop is not running"));
  {
    std::lock_guard lock(impl_->exit_mutex);
    if (!impl_->exit_code) impl_->exit_code = code;
  }
  impl_->exit_requested = true;
  g_main_context_wakeup(nullptr);
  return {};
}

void GtkBackend::Impl::create_web_context() {
  WebKitWebsiteDataManager* manager = nullptr;
  if (options.web_data_folder) {
    const auto data = *options.web_data_folder / "data";
    const auto cache = *options.web_data_folder / "cache";
    if (auto created = create_private_folder(data); !created) log_line("cannot create " + data.string() + ": " + created.error());
    if (auto created = create_private_folder(cache); !created) log_line("cannot create " + cache.string() + ": " + created.error());
    manager = webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                              cache.c_str(), nullptr);
  } else {
    manager = webkit_website_data_manager_new_ephemeral();
  }
  web_context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The application's own content: a secure origin of its own.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
  webkit_web_context_register_uri_scheme(
      web_context, std::string(kAppScheme).c_str(),
      [](WebKitURISchemeRequest* request, gpointer data) {
        const auto* impl = static_cast<const Impl*>(data);
        const std::string uri = webkit_uri_scheme_request_get_uri(request);
        std::string path = webkit_uri_scheme_request_get_path(request);
        if (path.empty() || path == "/") path = "/index.html";
        const EmbeddedAsset* found = nullptr;
        if (uri.starts_with(kAppOrigin)) {
          for (const EmbeddedAsset& asset : impl->context->assets) {
            if (asset.path == path) found = &asset;
          }
        }
        if (!found) {
          GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s was not found", uri.c_str());
          webkit_uri_scheme_request_finish_error(request, error);
          g_error_free(error);
          return;
        }
        GInputStream* stream = g_memory_input_stream_new_from_data(found->bytes.data(),
                                                                   static_cast<gssize>(found->bytes.size()), nullptr);
        WebKitURISchemeResponse* response =
            webkit_uri_scheme_response_new(stream, static_cast<gint64>(found->bytes.size()));
        webkit_uri_scheme_response_set_content_type(response, std::string(found->mime_type).c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(
            headers, "Content-Security-Policy",
            content_security_policy_for(impl->context->content_security_policy, *found).c_str());
        webkit_uri_scheme_response_set_http_headers(response, headers);
        webkit_uri_scheme_response_set_status(response, 200, nullptr);
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
      },
      this, nullptr);
}

WebKitSettings* GtkBackend::Impl::new_view_settings() const {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  // Without a GPU the accelerated path loads a software GL renderer into the
  // web process, for pages that draw fine without it.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return settings;
}

void GtkBackend::Impl::create_anchor_view() {
  WebKitSettings* settings = new_view_settings();
  anchor_view = WEBKIT_WEB_VIEW(
      g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "settings", settings, nullptr)));
  g_object_unref(settings);
  webkit_web_view_load_uri(anchor_view, "about:blank");
}

void GtkBackend::Impl::tear_down() {
  if (torn_down) return;
  torn_down = true;
  shortcuts->ungrab_all();
  trays.clear();
  for (auto& window : windows) window->destroy();
  gtk::free_icons(icons);
  icons = nullptr;
  if (anchor_view) {
    gtk_widget_destroy(GTK_WIDGET(anchor_view));
    g_object_unref(anchor_view);
    anchor_view = nullptr;
  }
  if (web_context) {
    g_object_unref(web_context);
    web_context = nullptr;
  }
  // Lets the web processes hear of the end before the process goes.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  gdk_display_flush(display);
}

void GtkBackend::Impl::exec_again() const {
  std::vector<char*> argv;
  for (const auto& argument : options.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::fflush(nullptr);
  ::execv(options.executable.c_str(), argv.data());
  log_line("cannot start " + options.executable.string() + " again: " + system_error_text(errno));
  std::_Exit(1);
}

void GtkBackend::restart() {
  Impl* impl = impl_.get();
  if (impl->on_main_thread()) {
    impl->queue->close();
    impl->tear_down();
    impl->exec_again();
  }
  // The main thread tears the shell down first, so the web views' storage
  // is handed over intact; this thread waits for the process to be replaced.
  if (impl->queue->post([impl] {
        impl->queue->close();
        impl->tear_down();
        impl->exec_again();
      })) {
    for (;;) ::pause();
  }
  impl->exec_again();
}

void GtkBackend::terminate(int code) {
  if (impl_->on_main_thread()) {
    impl_->queue->close();
    impl_->tear_down();
  }
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace quillora
