// What the parts of the GTK back end share. Not for use outside src/shell/gtk.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "shell/gtk/gtk_backend.h"
#include "shell/gtk/window_looks.h"

namespace quillora::gtk {

// Work for the main thread, run in the order posted. Shared with the command
// replies, which may outlive the back end.
class MainQueue : public std::enable_shared_from_this<MainQueue> {
 public:
  // False once closed: the task is dropped.
  bool post(Task task);
  // Refuses further tasks and drops those still waiting.
  void close();
  bool closed() const;

 private:
  static gboolean drain(gpointer data);

  mutable std::mutex mutex_;
  std::deque<Task> tasks_;
  bool closed_ = false;
  bool wake_pending_ = false;
};

// Global shortcuts as passive key grabs on the X11 root window.
class X11Shortcuts {
 public:
  explicit X11Shortcuts(GdkDisplay* display);
  ~X11Shortcuts();

  void set_handler(ShortcutHandler handler) { handler_ = std::move(handler); }
  ShellResult grab(const Shortcut& shortcut);
  void ungrab_all();

 private:
  struct Grab {
    Shortcut shortcut;
    int keycode;
    unsigned modifiers;
  };
  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent* event, gpointer data);
  GdkFilterReturn on_key(int type, int keycode, unsigned state);

  GdkDisplay* display_;
  ShortcutHandler handler_;
  std::vector<Grab> grabs_;
  std::map<int, Shortcut> held_;  // keycode of a pressed shortcut
  unsigned super_mask_;
  unsigned alt_mask_;
  unsigned ignored_masks_[4];
};

class GtkShellWindow;
class GtkShellTray;

}  // namespace quillora::gtk

namespace quillora {

struct GtkBackend::Impl {
  enum class Phase { Created, Built, Running, Ended };

  GtkBackend* owner = nullptr;
  GtkBackendOptions options;
  std::thread::id main_thread = std::this_thread::get_id();
  GdkDisplay* display = nullptr;
  std::shared_ptr<gtk::MainQueue> queue = std::make_shared<gtk::MainQueue>();
  std::atomic<bool> exit_requested{false};
  std::atomic<Phase> phase{Phase::Created};
  std::mutex exit_mutex;
  std::optional<int> exit_code;

  SetupHook setup_hook;
  WindowEventHandler window_event_handler;
  CommandCallHandler command_handler;

  std::optional<AppContext> context;
  WebKitWebContext* web_context = nullptr;
  // Never shown: every window's view is created related to it, so all pages
  // share one web process. Kept until the end, since a view whose process
  // crashed can only rejoin a shared process while its related view lives.
  WebKitWebView* anchor_view = nullptr;
  std::vector<std::unique_ptr<gtk::GtkShellWindow>> windows;  // never removed
  std::map<std::string, std::unique_ptr<gtk::GtkShellTray>, std::less<>> trays;
  std::unique_ptr<gtk::X11Shortcuts> shortcuts;
  GList* icons = nullptr;  // the application's icon in its sizes

  bool on_main_thread() const { return std::this_thread::get_id() == main_thread; }
  // The primary monitor, or the first when none is marked primary; null
  // without monitors.
  GdkMonitor* primary_gdk_monitor() const;
  // The primary monitor's top left in GDK's (logical) coordinates.
  GdkRectangle primary_geometry() const;
  Monitor to_monitor(GdkMonitor* monitor) const;
  std::optional<Monitor> monitor_at(int x, int y) const;

  void create_web_context();
  void create_anchor_view();
  // Settings of a new view of the application's pages.
  WebKitSettings* new_view_settings() const;
  void deliver_event(const std::string& label_or_all, const std::string& script);
  // The first window's page has loaded (or failed to): the other windows
  // load theirs.
  void page_loaded(const gtk::GtkShellWindow& window);
  // Destroys windows, tray and grabs; runs at most once, on the main thread.
  void tear_down();
  [[noreturn]] void exec_again() const;
  bool torn_down = false;
};

}  // namespace quillora

namespace quillora::gtk {

// A configured window with its web view.
class GtkShellWindow final : public Window {
 public:
  GtkShellWindow(GtkBackend::Impl& backend, const WindowConfig& config);
  ~GtkShellWindow() override;

  const std::string& label() const override { return config_.label; }
  ShellResult show() override;
  ShellResult hide() override;
  ShellResult set_focus() override;
  std::expected<bool, std::string> is_visible() override;
  ShellResult set_position(LogicalPosition position) override;
  ShellResult set_size(LogicalSize size) override;
  ShellResult set_ignore_cursor_events(bool ignore) override;
  ShellResult set_focusable(bool focusable) override;
  ShellResult set_visible_on_all_workspaces(bool visible) override;
  ShellResult make_non_activating_panel(double aspect_width, double aspect_height) override;
  std::expected<std::optional<Monitor>, std::string> current_monitor() override;

  // Starts loading the window's page; once only.
  void load();
  // Runs the script in the page (events); dropped when the page has no
  // bridge yet.
  void evaluate(const std::string& script);
  void destroy();

 private:
  ShellResult usable(const char* operation) const;
  void apply_geometry_hints();
  // A page's message: a command call or a built-in operation.
  bool on_message(JSCValue* value, WebKitScriptMessageReply* reply);
  Json run_operation(const std::string& op, const ParsedJson& args, std::string& error);
  // Physical pixels, the position from the primary monitor's top left.
  Json outer_position() const;
  Json inner_size() const;
  void notify_window_change(const char* kind, Json value, Json& last);
  static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer self);
  static void on_size_allocate(GtkWidget*, GdkRectangle*, gpointer self);
  static gboolean on_message_signal(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);

  GtkBackend::Impl& backend_;
  const WindowConfig config_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::optional<std::pair<double, double>> aspect_;
  std::optional<LogicalSize> fixed_size_;  // a window that is not resizable
  // The page last committed, loaded again after a crash of the web process
  // (the view forgets its address then).
  std::string committed_uri_;
  bool load_requested_ = false;
  bool raise_when_focused_ = false;  // brought forward, not yet focused
  Json last_position_;
  Json last_size_;
  std::unique_ptr<DrawnShape> shape_;  // for a window cut to its drawing
};

class GtkShellTray final : public Tray {
 public:
  explicit GtkShellTray(GtkBackend::Impl& backend, TraySpec spec);
  ~GtkShellTray() override;

  const std::string& id() const override { return spec_.id; }
  ShellResult set_title(std::optional<std::string> title) override;
  bool shown_by_desktop() const override;

 private:
  static gboolean on_button(GtkStatusIcon*, GdkEventButton* event, gpointer self);
  void popup_menu(guint button, guint32 time);

  GtkBackend::Impl& backend_;
  TraySpec spec_;
  GtkStatusIcon* icon_ = nullptr;
  GtkWidget* menu_ = nullptr;
};

// The answer envelope the page's bridge reads.
std::string answer_text(const CommandAnswer& answer);

}  // namespace quillora::gtk
