// The desktop shell on GTK 3 and WebKitGTK under X11: real windows with web
// views serving the embedded content on quillora://app/, the tray icon,
// global shortcuts by X11 key grabs, the clipboard, monitors, the main loop.
//
// The thread that creates the back end is its main thread. GTK is set up on
// it for X11 at construction; construction fails (see `create`) when no X11
// display can be opened.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/backend.h"

namespace quillora {

struct GtkBackendOptions {
  // What a restart starts again. Saved at start: after an update has
  // replaced the executable, /proc/self/exe names the deleted old file.
  std::filesystem::path executable;
  std::vector<std::string> arguments;  // argv[0] included
  // Where the web views keep their storage (local storage among it); none:
  // nothing is kept beyond the run.
  std::optional<std::filesystem::path> web_data_folder;
};

// The running program's real path and the web storage in the data folder.
GtkBackendOptions default_gtk_backend_options(int argc, char** argv);

class GtkBackend final : public Backend {
 public:
  // The error says that no X11 display could be opened.
  static std::expected<std::unique_ptr<GtkBackend>, std::string> create(GtkBackendOptions options);
  ~GtkBackend() override;
  GtkBackend(const GtkBackend&) = delete;
  GtkBackend& operator=(const GtkBackend&) = delete;

  void set_shortcut_handler(ShortcutHandler handler) override;
  void set_setup_hook(SetupHook hook) override;
  void set_window_event_handler(WindowEventHandler handler) override;
  void set_command_handler(CommandCallHandler handler) override;
  ShellResult build(const AppContext& context) override;
  std::expected<int, std::string> run(std::function<void()> on_exit) override;
  Window* window(std::string_view label) override;
  std::expected<std::optional<Monitor>, std::string> primary_monitor() override;
  std::expected<std::vector<Monitor>, std::string> available_monitors() override;
  ShellResult emit(std::string_view event, const Json& payload) override;
  ShellResult emit_to(std::string_view label, std::string_view event, const Json& payload) override;
  std::expected<Tray*, std::string> create_tray(TraySpec spec) override;
  Tray* tray(std::string_view id) override;
  std::optional<TrayIcon> default_window_icon() const override;
  void unregister_all_shortcuts() override;
  ShellResult register_shortcut(const Shortcut& shortcut) override;
  std::expected<std::string, std::string> clipboard_read_text() override;
  ShellResult clipboard_write_text(std::string_view text) override;
  ShellResult open_url(std::string_view url) override;
  ShellResult post_to_main(Task task) override;
  ShellResult request_exit(int code) override;
  [[noreturn]] void restart() override;
  [[noreturn]] void terminate(int code) override;

  struct Impl;

 private:
  explicit GtkBackend(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillora
