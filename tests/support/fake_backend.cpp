/*
 * Keeps the state of a desktop shell in plain members and plays back to the application what a
 * user, a web view or an event loop would send. Setters store handlers and planned failures; shell
 * operations log themselves, then fail as planned or change the state; accessors return copies.
 * run() ties it together: it takes the built context, creates the windows, calls the set-up hook
 * and the script, drains the posted tasks and reads the exit code. The backend, each window and
 * each tray have a mutex of their own, and no two are held together. Stored handlers are copied
 * out and called with no lock held, so they may call back in.
 */
#include "support/fake_backend.h"

#include <charconv>

namespace quillora::testing {
namespace {

// Gives the shortest text that reads back as the same double, so whole values carry no decimals:
// 540.0 becomes "540". Log lines that tests compare depend on this form.
std::string number_text(double value) {
  // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308, so
  // 32 leave room to spare.
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return ec == std::errc{} ? std::string(buf, end) : std::string("?");
}

std::string flag_text(bool value) { return value ? "true" : "false"; }

}  // namespace

// --- CommandProbe

bool CommandProbe::answered() const { return answer_count() > 0; }

std::size_t CommandProbe::answer_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->answers.size();
}

// Gives the first answer; a later one would raise answer_count() but not change this.
std::optional<CommandAnswer> CommandProbe::answer() const {
  std::lock_guard lock(state_->mutex);
  if (state_->answers.empty()) return std::nullopt;
  return state_->answers.front();
}

// Returns at once if an answer is already there. It blocks the calling thread and pumps nothing,
// so a command that answers through post_to_main needs pump_main() instead.
bool CommandProbe::wait_for_answer(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  return state_->answered.wait_for(lock, timeout, [this] { return !state_->answers.empty(); });
}

// --- FakeWindow

FakeWindow::FakeWindow(FakeBackend& backend, std::string label, bool visible)
    : backend_(backend), label_(std::move(label)), visible_(visible) {}

// The common path of the window's changing operations. The thread check and the log line come
// first, so a failing call is logged too, and a call from the wrong thread is noted but still
// carried out.
ShellResult FakeWindow::change(const std::string& operation, const std::function<void()>& apply) {
  backend_.check_main_thread(label_ + "." + operation);
  backend_.record(label_ + "." + operation);
  // Taken only after the two backend calls, which lock the backend's mutex. `apply` runs under
  // this lock, so it must set members directly: calling visible() or another locking method from
  // it would deadlock.
  std::lock_guard lock(mutex_);
  if (failure_) return std::unexpected(*failure_);
  apply();
  return {};
}

ShellResult FakeWindow::show() {
  return change("show()", [this] { visible_ = true; });
}

ShellResult FakeWindow::hide() {
  return change("hide()", [this] {
    visible_ = false;
    // A hidden window loses the focus, and show() does not give it back; that takes another
    // set_focus().
    focused_ = false;
  });
}

ShellResult FakeWindow::set_focus() {
  return change("set_focus()", [this] { focused_ = true; });
}

// Unlike visible(), this is the shell's own query: it checks the thread and fails after
// fail_operations(). It adds no log line, so polling does not disturb the expected order.
std::expected<bool, std::string> FakeWindow::is_visible() {
  backend_.check_main_thread(label_ + ".is_visible()");
  std::lock_guard lock(mutex_);
  if (failure_) return std::unexpected(*failure_);
  return visible_;
}

ShellResult FakeWindow::set_position(LogicalPosition position) {
  return change("set_position(" + number_text(position.x) + "," + number_text(position.y) + ")",
                [this, position] { position_ = position; });
}

ShellResult FakeWindow::set_size(LogicalSize size) {
  return change("set_size(" + number_text(size.width) + "," + number_text(size.height) + ")",
                [this, size] { size_ = size; });
}

ShellResult FakeWindow::set_ignore_cursor_events(bool ignore) {
  return change("set_ignore_cursor_events(" + flag_text(ignore) + ")", [this, ignore] { ignores_cursor_events_ = ignore; });
}

ShellResult FakeWindow::set_focusable(bool focusable) {
  // No member keeps this value; the log line is its only trace.
  return change("set_focusable(" + flag_text(focusable) + ")", [] {});
}

ShellResult FakeWindow::set_visible_on_all_workspaces(bool visible) {
  return change("set_visible_on_all_workspaces(" + flag_text(visible) + ")",
                [this, visible] { on_all_workspaces_ = visible; });
}

// The aspect numbers survive only in the log line. Nothing sets panel_ back to false.
ShellResult FakeWindow::make_non_activating_panel(double aspect_width, double aspect_height) {
  return change("make_non_activating_panel(" + number_text(aspect_width) + "," + number_text(aspect_height) + ")",
                [this] { panel_ = true; });
}

// There are three cases: a planned failure, a monitor set for this window, or the backend's
// primary one.
std::expected<std::optional<Monitor>, std::string> FakeWindow::current_monitor() {
  backend_.check_main_thread(label_ + ".current_monitor()");
  {
    std::lock_guard lock(mutex_);
    if (failure_) return std::unexpected(*failure_);
    // The outer optional tells whether a test has set anything, the inner one what it set. An
    // inner nullopt therefore answers "no monitor" and does not fall back to the primary one.
    if (current_monitor_) return *current_monitor_;
  }
  // Called after the window's lock is released, since it locks the backend. It may also fail by
  // fail_monitor_queries(), and off the main thread it notes a second call, "primary_monitor".
  return backend_.primary_monitor();
}

bool FakeWindow::visible() const {
  std::lock_guard lock(mutex_);
  return visible_;
}

bool FakeWindow::focused() const {
  std::lock_guard lock(mutex_);
  return focused_;
}

std::optional<LogicalPosition> FakeWindow::position() const {
  std::lock_guard lock(mutex_);
  return position_;
}

std::optional<LogicalSize> FakeWindow::size() const {
  std::lock_guard lock(mutex_);
  return size_;
}

bool FakeWindow::ignores_cursor_events() const {
  std::lock_guard lock(mutex_);
  return ignores_cursor_events_;
}

bool FakeWindow::on_all_workspaces() const {
  std::lock_guard lock(mutex_);
  return on_all_workspaces_;
}

bool FakeWindow::is_panel() const {
  std::lock_guard lock(mutex_);
  return panel_;
}

void FakeWindow::set_current_monitor(std::optional<Monitor> monitor) {
  std::lock_guard lock(mutex_);
  // Engages the outer optional even when `monitor` is nullopt, so from here on the window no
  // longer follows the primary monitor.
  current_monitor_ = std::move(monitor);
}

void FakeWindow::fail_operations(std::string error) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(error);
}

// --- FakeTray

ShellResult FakeTray::set_title(std::optional<std::string> title) {
  // The title is kept but not logged. The check comes before the lock because it may lock the
  // backend.
  backend_.check_main_thread("tray " + spec_.id + ".set_title");
  std::lock_guard lock(mutex_);
  title_ = std::move(title);
  return {};
}

std::optional<std::string> FakeTray::title() const {
  std::lock_guard lock(mutex_);
  return title_;
}

bool FakeTray::shown_by_desktop() const {
  backend_.check_main_thread("tray " + spec_.id + ".shown_by_desktop");
  std::lock_guard lock(mutex_);
  return shown_by_desktop_;
}

void FakeTray::set_shown_by_desktop(bool shown) {
  std::lock_guard lock(mutex_);
  shown_by_desktop_ = shown;
}

// --- FakeBackend

FakeBackend::FakeBackend() : main_thread_(std::this_thread::get_id()) {}

FakeBackend::~FakeBackend() = default;

// Locks mutex_, which is not recursive, so methods that already hold it append to log_ directly.
void FakeBackend::record(std::string line) {
  std::lock_guard lock(mutex_);
  log_.push_back(std::move(line));
}

// Only notes the call and lets it go on. It must run before the caller locks mutex_, which it
// takes itself for a call from another thread.
void FakeBackend::check_main_thread(std::string_view operation) {
  if (std::this_thread::get_id() == main_thread_) return;
  std::lock_guard lock(mutex_);
  off_main_thread_.emplace_back(operation);
}

void FakeBackend::set_shortcut_handler(ShortcutHandler handler) {
  std::lock_guard lock(mutex_);
  log_.emplace_back("set_shortcut_handler");
  shortcut_handler_ = std::move(handler);
}

void FakeBackend::set_setup_hook(SetupHook hook) {
  std::lock_guard lock(mutex_);
  log_.emplace_back("set_setup_hook");
  setup_hook_ = std::move(hook);
}

void FakeBackend::set_window_event_handler(WindowEventHandler handler) {
  std::lock_guard lock(mutex_);
  log_.emplace_back("set_window_event_handler");
  window_event_handler_ = std::move(handler);
}

void FakeBackend::set_command_handler(CommandCallHandler handler) {
  std::lock_guard lock(mutex_);
  log_.emplace_back("set_command_handler");
  command_handler_ = std::move(handler);
}

ShellResult FakeBackend::build(const AppContext& context) {
  check_main_thread("build");
  std::lock_guard lock(mutex_);
  log_.push_back("build " + context.product.name + " " + context.product.version);
  // The attempt is already logged. context_ stays untouched, so after a failed first build run()
  // reports that the application was not built.
  if (build_failure_) return std::unexpected(*build_failure_);
  context_ = context;
  return {};
}

std::expected<int, std::string> FakeBackend::run(std::function<void()> on_exit) {
  check_main_thread("run");
  record("run");
  std::optional<AppContext> context;
  SetupHook setup;
  std::function<void()> script;
  {
    // Copies everything under the lock and calls it later without, because the hook and the script
    // use this backend themselves.
    std::lock_guard lock(mutex_);
    context = context_;
    setup = setup_hook_;
    script = script_;
  }
  if (!context) return std::unexpected(std::string("the application was not built"));
  // The windows come before the set-up hook so that the hook can look them up with window().
  create_windows(*context);
  if (setup) {
    record("setup");
    // A failed set-up ends the run here: the script, the posted tasks and on_exit are all skipped.
    if (auto done = setup(); !done) return std::unexpected(done.error());
  }
  if (script) script();
  // An exit requested by the script does not cut this short; tasks still queued run first.
  pump_main();
  std::optional<int> code;
  {
    // Read only after the queue is empty, so a posted task may be the one that asks for the exit.
    std::lock_guard lock(mutex_);
    code = loop_exit_code_;
  }
  if (!code) return std::unexpected(std::string("the event loop would never have ended"));
  // Reached only with an exit code. Tasks that on_exit posts stay queued until a test pumps again.
  on_exit();
  record("exit " + std::to_string(*code));
  return *code;
}

Window* FakeBackend::window(std::string_view label) { return fake_window(label); }

// The caller holds mutex_. An index past the end counts as no primary: with an empty list and the
// default index 0, 0 >= 0 gives nullopt.
std::optional<Monitor> FakeBackend::primary_locked() const {
  if (!primary_ || *primary_ >= monitors_.size()) return std::nullopt;
  return monitors_[*primary_];
}

std::expected<std::optional<Monitor>, std::string> FakeBackend::primary_monitor() {
  check_main_thread("primary_monitor");
  std::lock_guard lock(mutex_);
  if (monitor_failure_) return std::unexpected(*monitor_failure_);
  return primary_locked();
}

std::expected<std::vector<Monitor>, std::string> FakeBackend::available_monitors() {
  check_main_thread("available_monitors");
  std::lock_guard lock(mutex_);
  if (monitor_failure_) return std::unexpected(*monitor_failure_);
  return monitors_;
}

ShellResult FakeBackend::emit(std::string_view event, const Json& payload) {
  return record_event(EmittedEvent{std::nullopt, std::string(event), payload});
}

ShellResult FakeBackend::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  return record_event(EmittedEvent{std::string(label), std::string(event), payload});
}

// Every emit ends here, whatever the thread. The target label is not checked against the windows.
ShellResult FakeBackend::record_event(EmittedEvent event) {
  std::function<void(const EmittedEvent&)> observer;
  {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
    observer = emit_observer_;
  }
  // The event is stored before this call and the lock is free, so the observer finds it in
  // events() and may emit again.
  if (observer) observer(event);
  return {};
}

std::expected<Tray*, std::string> FakeBackend::create_tray(TraySpec spec) {
  check_main_thread("create_tray");
  std::lock_guard lock(mutex_);
  log_.push_back("create_tray " + spec.id);
  if (tray_failure_) return std::unexpected(*tray_failure_);
  auto tray = std::make_unique<FakeTray>(*this, std::move(spec));
  FakeTray* created = tray.get();
  // `created` was taken before the move and stays valid after it. A second tray with the same id
  // replaces the first and destroys it, leaving older pointers to it dangling.
  trays_.insert_or_assign(created->id(), std::move(tray));
  return created;
}

Tray* FakeBackend::tray(std::string_view id) { return fake_tray(id); }

std::optional<TrayIcon> FakeBackend::default_window_icon() const {
  std::lock_guard lock(mutex_);
  return context_ ? context_->default_window_icon : std::nullopt;
}

void FakeBackend::unregister_all_shortcuts() {
  check_main_thread("unregister_all_shortcuts");
  std::lock_guard lock(mutex_);
  log_.emplace_back("unregister_all_shortcuts");
  registered_.clear();
}

ShellResult FakeBackend::register_shortcut(const Shortcut& shortcut) {
  check_main_thread("register_shortcut");
  std::lock_guard lock(mutex_);
  log_.push_back("register_shortcut " + shortcut_text(shortcut));
  // A refused shortcut leaves its log line but never reaches registered_. The first matching
  // refusal gives the error text.
  for (const auto& [refused, error] : refused_) {
    if (refused == shortcut) return std::unexpected(error);
  }
  registered_.push_back(shortcut);
  return {};
}

std::expected<std::string, std::string> FakeBackend::clipboard_read_text() {
  check_main_thread("clipboard_read_text");
  std::lock_guard lock(mutex_);
  // Only nullopt means no text; an empty string is read successfully.
  if (!clipboard_) return std::unexpected(std::string("the clipboard holds no text"));
  return *clipboard_;
}

ShellResult FakeBackend::clipboard_write_text(std::string_view text) {
  check_main_thread("clipboard_write_text");
  std::lock_guard lock(mutex_);
  clipboard_ = std::string(text);
  return {};
}

ShellResult FakeBackend::open_url(std::string_view url) {
  std::lock_guard lock(mutex_);
  opened_urls_.emplace_back(url);
  return {};
}

// Any thread may post. The task waits until pump_main() runs, either from run() or from the test.
ShellResult FakeBackend::post_to_main(Task task) {
  std::lock_guard lock(mutex_);
  main_queue_.push_back(std::move(task));
  return {};
}

ShellResult FakeBackend::request_exit(int code) {
  std::lock_guard lock(mutex_);
  log_.push_back("request_exit " + std::to_string(code));
  // Kept even when the request is refused below, so exit_requests() lists every attempt.
  exit_requests_.push_back(code);
  if (exit_refusal_) return std::unexpected(*exit_refusal_);
  // The first accepted code wins: request_exit(3) followed by request_exit(0) ends the loop with
  // 3.
  if (!loop_exit_code_) loop_exit_code_ = code;
  return {};
}

void FakeBackend::restart() {
  std::lock_guard lock(mutex_);
  log_.emplace_back("restart");
  ++restarts_;
  // A restart ends the loop with 0 unless a code is already set, and a refusal planned for exit
  // requests does not apply to it.
  if (!loop_exit_code_) loop_exit_code_ = 0;
}

void FakeBackend::terminate(int code) {
  std::lock_guard lock(mutex_);
  log_.push_back("terminate " + std::to_string(code));
  // Execution continues after this call, and the loop gets no exit code from it. The first code is
  // the one kept.
  if (!terminated_with_) terminated_with_ = code;
}

FakeWindow& FakeBackend::add_window(std::string label, bool visible) {
  // Logged before the lock below, as record() takes the same mutex.
  record("window " + label);
  std::lock_guard lock(mutex_);
  auto window = std::make_unique<FakeWindow>(*this, label, visible);
  FakeWindow& added = *window;
  // A window with the same label is replaced and destroyed, so run() invalidates pointers to
  // earlier windows whose labels its configuration repeats.
  windows_.insert_or_assign(std::move(label), std::move(window));
  return added;
}

void FakeBackend::remove_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (const auto found = windows_.find(label); found != windows_.end()) windows_.erase(found);
}

void FakeBackend::create_windows(const AppContext& context) {
  for (const WindowConfig& config : context.windows) add_window(config.label, config.visible);
}

void FakeBackend::set_monitors(std::vector<Monitor> monitors, std::optional<std::size_t> primary) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
  primary_ = primary;
}

// Affects both primary_monitor() and available_monitors(), and through the first also windows with
// no monitor of their own.
void FakeBackend::fail_monitor_queries(std::string error) {
  std::lock_guard lock(mutex_);
  monitor_failure_ = std::move(error);
}

// Applies to later registrations only; a shortcut already registered stays so.
void FakeBackend::refuse_shortcut(const Shortcut& shortcut, std::string error) {
  std::lock_guard lock(mutex_);
  refused_.emplace_back(shortcut, std::move(error));
}

void FakeBackend::fail_tray_creation(std::string error) {
  std::lock_guard lock(mutex_);
  tray_failure_ = std::move(error);
}

void FakeBackend::fail_build(std::string error) {
  std::lock_guard lock(mutex_);
  build_failure_ = std::move(error);
}

void FakeBackend::refuse_exit_requests(std::string error) {
  std::lock_guard lock(mutex_);
  exit_refusal_ = std::move(error);
}

void FakeBackend::set_clipboard_text(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  clipboard_ = std::move(text);
}

void FakeBackend::while_running(std::function<void()> script) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
}

void FakeBackend::on_emit(std::function<void(const EmittedEvent&)> observer) {
  std::lock_guard lock(mutex_);
  emit_observer_ = std::move(observer);
}

std::vector<std::string> FakeBackend::log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

// Clears only the log lines; events, exit requests and off-main-thread calls remain.
void FakeBackend::clear_log() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

void FakeBackend::note(std::string line) { record(std::move(line)); }

std::vector<EmittedEvent> FakeBackend::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

// Matches by name alone, so events for one window and for all come back together, in the order
// emitted.
std::vector<EmittedEvent> FakeBackend::events_named(std::string_view name) const {
  std::lock_guard lock(mutex_);
  std::vector<EmittedEvent> named;
  for (const auto& event : events_) {
    if (event.name == name) named.push_back(event);
  }
  return named;
}

std::vector<Shortcut> FakeBackend::registered_shortcuts() const {
  std::lock_guard lock(mutex_);
  return registered_;
}

std::vector<std::string> FakeBackend::opened_urls() const {
  std::lock_guard lock(mutex_);
  return opened_urls_;
}

std::optional<std::string> FakeBackend::clipboard_text() const {
  std::lock_guard lock(mutex_);
  return clipboard_;
}

std::vector<int> FakeBackend::exit_requests() const {
  std::lock_guard lock(mutex_);
  return exit_requests_;
}

int FakeBackend::restarts() const {
  std::lock_guard lock(mutex_);
  return restarts_;
}

std::optional<int> FakeBackend::terminated_with() const {
  std::lock_guard lock(mutex_);
  return terminated_with_;
}

std::optional<AppContext> FakeBackend::built_context() const {
  std::lock_guard lock(mutex_);
  return context_;
}

// The pointer outlives the lock and holds until the window is removed or replaced under its label.
FakeWindow* FakeBackend::fake_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  const auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second.get();
}

FakeTray* FakeBackend::fake_tray(std::string_view id) {
  std::lock_guard lock(mutex_);
  const auto found = trays_.find(id);
  return found == trays_.end() ? nullptr : found->second.get();
}

std::vector<std::string> FakeBackend::off_main_thread_calls() const {
  std::lock_guard lock(mutex_);
  return off_main_thread_;
}

CommandProbe FakeBackend::call_command(std::string name, Json args) {
  check_main_thread("call_command " + name);
  // Shared by the probe and the reply, so an answer may come after this method returns, or after
  // the probe is gone.
  auto state = std::make_shared<CommandProbe::State>();
  CommandCall call{name, std::move(args), CommandReply([state](CommandAnswer answer) {
                     {
                       std::lock_guard lock(state->mutex);
                       state->answers.push_back(std::move(answer));
                     }
                     // Notified after the lock is released, so a woken waiter can take the mutex
                     // at once.
                     state->answered.notify_all();
                   })};
  CommandCallHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = command_handler_;
  }
  // With no handler, or one that returns false, the call is rejected as an unknown command, so the
  // probe is already answered on return.
  if (!handler || !handler(call)) call.reply.reject(command_not_found_text(name));
  return CommandProbe(state);
}

// Calls the handler on the calling thread, without a thread check and without asking whether the
// shortcut is registered.
void FakeBackend::press_shortcut(const Shortcut& shortcut, ShortcutState state) {
  ShortcutHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = shortcut_handler_;
  }
  if (handler) handler(shortcut, state);
}

void FakeBackend::click_tray(std::string_view id, const TrayEvent& event) {
  check_main_thread("click_tray");
  FakeTray* tray = fake_tray(id);
  // An unknown tray or one without a callback makes the click do nothing.
  if (tray != nullptr && tray->spec().on_event) tray->spec().on_event(event);
}

void FakeBackend::pick_menu_item(std::string_view tray_id, const std::string& item_id) {
  check_main_thread("pick_menu_item");
  FakeTray* tray = fake_tray(tray_id);
  if (tray != nullptr && tray->spec().on_menu) tray->spec().on_menu(item_id);
}

WindowEventReply FakeBackend::send_window_event(std::string_view label, WindowEvent event) {
  check_main_thread("send_window_event");
  FakeWindow* target = fake_window(label);
  // For an unknown label the handler is not called.
  if (target == nullptr) return WindowEventReply::Proceed;
  WindowEventHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = window_event_handler_;
  }
  const WindowEventReply reply = handler ? handler(*target, event) : WindowEventReply::Proceed;
  // Only a close request that the handler lets through changes the window, and `target` is used
  // again here, so the handler must not remove it.
  if (event.kind == WindowEventKind::CloseRequested && reply == WindowEventReply::Proceed) {
    record(std::string(label) + " closed");
    std::lock_guard lock(target->mutex_);
    // Set directly instead of through hide(), so it works even after fail_operations(), logs
    // "closed" rather than "hide()" and leaves focused_ as it was.
    target->visible_ = false;
  }
  return reply;
}

// Tasks run in the order posted, including those posted meanwhile: with two queued, the first of
// which posts a third, it returns 3. A task that always posts itself again would keep it from
// returning.
std::size_t FakeBackend::pump_main() {
  check_main_thread("pump_main");
  std::size_t ran = 0;
  for (;;) {
    Task task;
    {
      std::lock_guard lock(mutex_);
      if (main_queue_.empty()) return ran;
      // Moved out and removed before it runs, so that the task can post more work without meeting
      // a held lock.
      task = std::move(main_queue_.front());
      main_queue_.pop_front();
    }
    task();
    ++ran;
  }
}

}  // namespace quillora::testing
