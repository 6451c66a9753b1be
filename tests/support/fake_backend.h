// The desktop shell in memory. It records window operations, events, shortcut
// registrations and the start-up steps, holds configurable monitors and
// windows, lets a test call commands, press shortcuts, click the tray and
// pick menu items, and runs work posted to the main thread when the test
// pumps it. The thread that creates it is its main thread; shell operations
// that belong on the main thread but come from another are recorded.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "shell/backend.h"

namespace quillora {

// Readable answers in test failure messages.
inline void PrintTo(const CommandAnswer& answer, std::ostream* out) {
  *out << (answer.kind == CommandAnswer::Kind::Value ? "value " : "error ") << answer.text;
}

}  // namespace quillora

namespace quillora::testing {

struct EmittedEvent {
  std::optional<std::string> target;  // none: every web view
  std::string name;
  Json payload;

  std::string payload_json() const { return dump_compact(payload); }
};

// What a test holds of one command call: its answers as they come.
class CommandProbe {
 public:
  bool answered() const;
  // A reply answers at most once; this counts what the web view received.
  std::size_t answer_count() const;
  std::optional<CommandAnswer> answer() const;
  // For tasks on a real runtime; true once answered.
  bool wait_for_answer(std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

 private:
  friend class FakeBackend;
  struct State {
    mutable std::mutex mutex;
    std::condition_variable answered;
    std::vector<CommandAnswer> answers;
  };
  explicit CommandProbe(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

class FakeBackend;

class FakeWindow final : public Window {
 public:
  FakeWindow(FakeBackend& backend, std::string label, bool visible);

  const std::string& label() const override { return label_; }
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

  // What the operations left.
  bool visible() const;
  bool focused() const;
  std::optional<LogicalPosition> position() const;
  std::optional<LogicalSize> size() const;
  bool ignores_cursor_events() const;
  bool on_all_workspaces() const;
  bool is_panel() const;

  // Replaces the primary monitor as the window's current one.
  void set_current_monitor(std::optional<Monitor> monitor);
  // Every later operation and query fails with this text and changes nothing.
  void fail_operations(std::string error);

 private:
  friend class FakeBackend;
  ShellResult change(const std::string& operation, const std::function<void()>& apply);

  FakeBackend& backend_;
  const std::string label_;
  mutable std::mutex mutex_;
  bool visible_;
  bool focused_ = false;
  std::optional<LogicalPosition> position_;
  std::optional<LogicalSize> size_;
  bool ignores_cursor_events_ = false;
  bool on_all_workspaces_ = false;
  bool panel_ = false;
  std::optional<std::optional<Monitor>> current_monitor_;
  std::optional<std::string> failure_;
};

class FakeTray final : public Tray {
 public:
  explicit FakeTray(FakeBackend& backend, TraySpec spec) : backend_(backend), spec_(std::move(spec)) {}

  const std::string& id() const override { return spec_.id; }
  ShellResult set_title(std::optional<std::string> title) override;
  bool shown_by_desktop() const override;

  const TraySpec& spec() const { return spec_; }
  std::optional<std::string> title() const;
  // A desktop without a tray, as GNOME is.
  void set_shown_by_desktop(bool shown);

 private:
  FakeBackend& backend_;
  TraySpec spec_;
  mutable std::mutex mutex_;
  std::optional<std::string> title_;
  bool shown_by_desktop_ = true;
};

class FakeBackend final : public Backend {
 public:
  FakeBackend();
  ~FakeBackend() override;

  // --- Backend
  void set_shortcut_handler(ShortcutHandler handler) override;
  void set_setup_hook(SetupHook hook) override;
  void set_window_event_handler(WindowEventHandler handler) override;
  void set_command_handler(CommandCallHandler handler) override;
  ShellResult build(const AppContext& context) override;
  // Creates the windows, calls the set-up hook, runs the script given with
  // while_running, runs posted work; ends when an exit or restart was asked
  // for (an error otherwise, as the real loop would never end).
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
  void restart() override;
  void terminate(int code) override;

  // --- Setting the fake up
  FakeWindow& add_window(std::string label, bool visible = true);
  // A window that does not exist (windows are never removed in a real run).
  void remove_window(std::string_view label);
  // The windows of a configuration, as the real shell creates them.
  void create_windows(const AppContext& context);
  // The first monitor is the primary one unless `primary` says otherwise;
  // none means the shell cannot tell which is primary.
  void set_monitors(std::vector<Monitor> monitors, std::optional<std::size_t> primary = 0);
  void fail_monitor_queries(std::string error);
  void refuse_shortcut(const Shortcut& shortcut, std::string error);
  void fail_tray_creation(std::string error);
  void fail_build(std::string error);
  void refuse_exit_requests(std::string error);
  void set_clipboard_text(std::optional<std::string> text);
  // What happens while the event loop runs.
  void while_running(std::function<void()> script);
  // Called for every event as it is emitted, on the emitting thread.
  void on_emit(std::function<void(const EmittedEvent&)> observer);

  // --- What happened
  // Start-up steps, window creation and operations, registrations, tray and
  // exit, as lines such as "build Quillora 1.0.4" or "hud.set_position(540,64)".
  std::vector<std::string> log() const;
  void clear_log();
  // Adds a line of the test's own, to order it among the shell's.
  void note(std::string line);
  std::vector<EmittedEvent> events() const;
  std::vector<EmittedEvent> events_named(std::string_view name) const;
  std::vector<Shortcut> registered_shortcuts() const;
  std::vector<std::string> opened_urls() const;
  std::optional<std::string> clipboard_text() const;
  std::vector<int> exit_requests() const;
  int restarts() const;
  std::optional<int> terminated_with() const;
  std::optional<AppContext> built_context() const;
  FakeWindow* fake_window(std::string_view label);
  FakeTray* fake_tray(std::string_view id);
  std::vector<std::string> off_main_thread_calls() const;

  // --- Driving it as the user and the web views would
  CommandProbe call_command(std::string name, Json args = Json::object());
  void press_shortcut(const Shortcut& shortcut, ShortcutState state);
  void click_tray(std::string_view id, const TrayEvent& event);
  void pick_menu_item(std::string_view tray_id, const std::string& item_id);
  // Gives the event to the window-event handler; a close that is not
  // prevented hides the window.
  WindowEventReply send_window_event(std::string_view label, WindowEvent event);
  // Runs posted work on this (the main) thread until none is left; gives how
  // many tasks ran.
  std::size_t pump_main();

 private:
  friend class FakeWindow;
  friend class FakeTray;
  void record(std::string line);
  ShellResult record_event(EmittedEvent event);
  void check_main_thread(std::string_view operation);
  std::optional<Monitor> primary_locked() const;

  const std::thread::id main_thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> log_;
  std::vector<std::string> off_main_thread_;
  std::vector<EmittedEvent> events_;
  std::function<void(const EmittedEvent&)> emit_observer_;

  ShortcutHandler shortcut_handler_;
  SetupHook setup_hook_;
  WindowEventHandler window_event_handler_;
  CommandCallHandler command_handler_;
  std::optional<AppContext> context_;
  std::optional<std::string> build_failure_;
  std::function<void()> script_;

  std::map<std::string, std::unique_ptr<FakeWindow>, std::less<>> windows_;
  std::vector<Monitor> monitors_;
  std::optional<std::size_t> primary_;
  std::optional<std::string> monitor_failure_;

  std::map<std::string, std::unique_ptr<FakeTray>, std::less<>> trays_;
  std::optional<std::string> tray_failure_;

  std::vector<Shortcut> registered_;
  std::vector<std::pair<Shortcut, std::string>> refused_;

  std::optional<std::string> clipboard_;
  std::vector<std::string> opened_urls_;

  std::deque<Task> main_queue_;

  std::vector<int> exit_requests_;
  std::optional<std::string> exit_refusal_;
  std::optional<int> loop_exit_code_;
  int restarts_ = 0;
  std::optional<int> terminated_with_;
};

}  // namespace quillora::testing
