// The desktop shell: windows with web views, events to them, command calls
// from them, the tray, global shortcuts, the clipboard, monitors, the main
// thread, exit and restart. One real implementation over GTK and WebKitGTK,
// one in-memory fake for tests.
//
// Threads: the event loop runs on the main thread, and so do the handlers
// the shell calls (set-up, window events, commands, tray, shortcuts) and
// every window, monitor, tray, clipboard and shortcut-registration
// operation. Any thread may emit events, answer commands, post work to the
// main thread, open a URL and ask for exit or restart.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "runtime/runtime.h"
#include "shell/app_context.h"
#include "shell/command.h"
#include "shell/shortcut.h"
#include "shell/tray.h"
#include "shell/window.h"

namespace quillora {

enum class WindowEventKind { CloseRequested, Focused, Unfocused };

struct WindowEvent {
  WindowEventKind kind = WindowEventKind::CloseRequested;
};

enum class WindowEventReply { Proceed, PreventClose };

using WindowEventHandler = std::function<WindowEventReply(Window& window, const WindowEvent& event)>;

// Runs once on the main thread when the event loop is ready and the
// configured windows exist; an error stops the program.
using SetupHook = std::function<ShellResult()>;

class Backend {
 public:
  virtual ~Backend() = default;

  // Before build: the handlers.
  virtual void set_shortcut_handler(ShortcutHandler handler) = 0;
  virtual void set_setup_hook(SetupHook hook) = 0;
  virtual void set_window_event_handler(WindowEventHandler handler) = 0;
  virtual void set_command_handler(CommandCallHandler handler) = 0;

  // Builds the application from the configuration.
  virtual ShellResult build(const AppContext& context) = 0;
  // Runs the event loop: creates the configured windows, calls the set-up
  // hook, then serves events until an exit or restart is asked for. Then
  // calls on_exit once on the main thread and gives the exit code. The error
  // is a failed set-up hook or a loop that could not start.
  virtual std::expected<int, std::string> run(std::function<void()> on_exit) = 0;

  // The window with this label, or null. Windows live as long as the
  // application; the lookup itself may be made from any thread.
  virtual Window* window(std::string_view label) = 0;
  virtual std::expected<std::optional<Monitor>, std::string> primary_monitor() = 0;
  virtual std::expected<std::vector<Monitor>, std::string> available_monitors() = 0;

  // Events to every web view, or to the one of a window.
  virtual ShellResult emit(std::string_view event, const Json& payload) = 0;
  virtual ShellResult emit_to(std::string_view label, std::string_view event, const Json& payload) = 0;

  virtual std::expected<Tray*, std::string> create_tray(TraySpec spec) = 0;
  virtual Tray* tray(std::string_view id) = 0;
  // The application's default window icon, the tray's fallback image.
  virtual std::optional<TrayIcon> default_window_icon() const = 0;

  virtual void unregister_all_shortcuts() = 0;
  // Registers a shortcut whose presses and releases go to the one handler.
  virtual ShellResult register_shortcut(const Shortcut& shortcut) = 0;

  virtual std::expected<std::string, std::string> clipboard_read_text() = 0;
  virtual ShellResult clipboard_write_text(std::string_view text) = 0;

  // Opens a web address with the system's default handler.
  virtual ShellResult open_url(std::string_view url) = 0;

  // Queues work for the main thread.
  virtual ShellResult post_to_main(Task task) = 0;

  // Asks the event loop to end with this exit code; the error says the loop
  // cannot take the request.
  virtual ShellResult request_exit(int code) = 0;
  // Ends the application and starts the program again. A real shell does
  // not return from it.
  virtual void restart() = 0;
  // Tears the shell down and ends the process at once with this code, for
  // when the event loop cannot take an exit request. A real shell does not
  // return from it.
  virtual void terminate(int code) = 0;
};

}  // namespace quillora
