#include "desktop/ibus/ibus_desktop.h"

#include <algorithm>
#include <cstdlib>
#include <shared_mutex>

#include "base/text.h"
#include "desktop/x11/x11_desktop.h"

namespace quillora::ibus {
namespace {

// How long the accessibility bus may take to say whether a field is a
// password field, for each call.
constexpr Duration kAccessibilityTimeout = std::chrono::seconds(1);

// The settings the X11 desktop opens turn toolkit accessibility on, for
// X11 applications only.
constexpr std::string_view kNoSettingsToOpen = "there is no X display to turn toolkit accessibility on for";

bool is_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

bool wayland_session() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return is_set("WAYLAND_DISPLAY") || (type != nullptr && std::string_view(type) == "wayland");
}

std::int64_t utf16_units(std::u32string_view text) { return static_cast<std::int64_t>(utf16_length(to_utf8(text))); }

// The width a caret is drawn with. GTK reports its caret as a line (width
// 0); the place of text is an area, so the caret counts as the box it is
// drawn in. On GNOME 43 (GTK 3 through mutter) each rectangle is the caret's
// place before the text's last change (measured in gedit: after a fix of
// "l;ylfu " it still stood where the typed word ended), which keeps it
// beside the word just changed.
constexpr double kCaretWidth = 2;

ScreenRect caret_box(ScreenRect caret) {
  caret.width = std::max(caret.width, kCaretWidth);
  return caret;
}

// How long the accessibility bus may take to give the focused field's
// selection, for each call.
constexpr float kSelectionReadTimeout = 0.25F;

// The focused field's selected text on the accessibility bus, empty with
// none; none where the bus cannot tell.
std::optional<std::u16string> accessibility_selection(Desktop& bus) {
  AxElementRef system_wide = bus.ax_system_wide_element();
  if (!system_wide) return std::nullopt;
  system_wide->set_messaging_timeout(kSelectionReadTimeout);
  std::optional<AxValue> focused = system_wide->copy_attribute(kAxFocusedUIElement);
  const AxElementRef* element = focused ? std::get_if<AxElementRef>(&*focused) : nullptr;
  if (element == nullptr || !*element) return std::nullopt;
  std::optional<AxValue> range = (*element)->copy_attribute(kAxSelectedTextRange);
  const TextRange* selection = range ? std::get_if<TextRange>(&*range) : nullptr;
  if (selection == nullptr) return std::nullopt;
  if (selection->length == 0) return std::u16string();
  std::optional<AxValue> text = (*element)->copy_parameterized_attribute(kAxStringForRange, *selection);
  auto* selected = text ? std::get_if<std::u16string>(&*text) : nullptr;
  if (selected == nullptr || static_cast<std::int64_t>(selected->size()) != selection->length) return std::nullopt;
  return std::move(*selected);
}

// The text seen without a selection, with `selected` at the caret: the caret
// stands at one of its ends. None where the text fits both or neither.
std::optional<TextAroundCaret> with_selection(TextAroundCaret around, std::u16string_view selected) {
  if (selected.empty()) return around;
  const bool at_end = around.before.ends_with(selected);
  const bool at_start = around.after.starts_with(selected);
  if (at_end == at_start) return std::nullopt;
  if (at_end) {
    around.before.resize(around.before.size() - selected.size());
  } else {
    around.after.erase(0, selected.size());
  }
  around.selected = std::u16string(selected);
  return around;
}

// The focused field as the engine knows it: the text the application sent
// around the caret (or what was typed into the field), with UTF-16 offsets
// within that text, as the seam counts; no selection can be set. The
// system-wide element gives a new one each time it is asked, so that one
// element's answers agree with each other.
class FieldElement final : public AxElement {
 public:
  // The system-wide element; the X11 desktop's focused element comes first
  // where `x11` is given and has one (applications off the accessibility
  // bus have none).
  FieldElement(const TypingEngine& engine, AxElementRef x11) : engine_(&engine), x11_(std::move(x11)) {}
  // The field as it was when asked for.
  explicit FieldElement(const TypingEngine::Field& field) : text_(to_utf16(to_utf8(field.text))), caret_(field.caret) {
    const std::u32string_view text(field.text);
    const std::int64_t start = utf16_units(text.substr(0, std::min(field.cursor, field.anchor)));
    const std::int64_t end = utf16_units(text.substr(0, std::max(field.cursor, field.anchor)));
    selection_ = TextRange{start, end - start};
  }

  // The engine's answers wait for no application; the X11 desktop's may.
  void set_messaging_timeout(float seconds) override {
    if (x11_) x11_->set_messaging_timeout(seconds);
  }

  std::optional<AxValue> copy_attribute(std::string_view name) override {
    if (engine_ != nullptr) {
      if (name != kAxFocusedUIElement) return std::nullopt;
      if (x11_) {
        if (std::optional<AxValue> focused = x11_->copy_attribute(name)) return focused;
      }
      const std::optional<TypingEngine::Field> field = engine_->focused_field();
      // A password field shows nothing, nor one whose text is not seen.
      if (!field || !field->readable) return std::nullopt;
      return AxElementRef(std::make_shared<FieldElement>(*field));
    }
    if (name == kAxSelectedTextRange) return selection_;
    return std::nullopt;
  }

  std::optional<AxValue> copy_parameterized_attribute(std::string_view name, TextRange range) override {
    if (engine_ != nullptr) return std::nullopt;
    const auto size = static_cast<std::int64_t>(text_.size());
    if (range.location < 0 || range.length < 0 || range.location + range.length > size) return std::nullopt;
    if (name == kAxStringForRange) {
      return text_.substr(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length));
    }
    if (name == kAxBoundsForRange && caret_) return caret_box(*caret_);
    return std::nullopt;
  }

  bool set_attribute(std::string_view /*name*/, const AxValue& /*value*/) override { return false; }

 private:
  const TypingEngine* engine_ = nullptr;
  AxElementRef x11_;
  std::u16string text_;
  TextRange selection_;
  std::optional<ScreenRect> caret_;
};

}  // namespace

std::expected<std::unique_ptr<IbusDesktop>, std::string> IbusDesktop::open(x11::PostToMain post_to_main,
                                                                           Clock& clock) {
  // XWayland's display serves too: its clipboard is the session's, and its
  // accessibility bus the session's applications'.
  const bool wayland = wayland_session();
  std::unique_ptr<Desktop> x11;
  if (is_set("DISPLAY")) {
    if (auto opened = x11::X11Desktop::open(std::move(post_to_main), clock)) {
      if (wayland) (*opened)->find_focus_on_bus_only();
      x11 = std::move(*opened);
    }
  }
  // The X display names the process of its focused window; a Wayland
  // client's focus is found among all applications.
  Desktop* display = wayland ? nullptr : x11.get();
  auto password_check = accessibility_password_check(
      [display] { return display != nullptr ? display->frontmost_application_pid().value_or(0) : 0; },
      kAccessibilityTimeout);
  auto desktop = std::make_unique<IbusDesktop>(std::move(x11), wayland, std::move(password_check));
  auto host = EngineHost::start(desktop->engine(), kStartTimeout);
  if (!host) return std::unexpected(std::move(host.error()));
  desktop->attach(std::move(*host));
  return desktop;
}

// The engine's actions, handed to the host's once it started: the engine
// exists before the host, which calls it from its first moment. Taken away
// before the host ends, waiting for a call under way.
class IbusDesktop::Relay final : public EngineActions {
 public:
  void attach(EngineActions* target) {
    std::unique_lock lock(mutex_);
    target_ = target;
  }

  void commit_text(std::u32string_view text) override {
    std::shared_lock lock(mutex_);
    if (target_ != nullptr) target_->commit_text(text);
  }
  void delete_surrounding_text(std::int32_t offset, std::uint32_t n) override {
    std::shared_lock lock(mutex_);
    if (target_ != nullptr) target_->delete_surrounding_text(offset, n);
  }
  void forward_key(const EngineKey& key) override {
    std::shared_lock lock(mutex_);
    if (target_ != nullptr) target_->forward_key(key);
  }
  bool client_offers_surrounding_text() override {
    std::shared_lock lock(mutex_);
    return target_ != nullptr && target_->client_offers_surrounding_text();
  }
  void request_surrounding_text() override {
    std::shared_lock lock(mutex_);
    if (target_ != nullptr) target_->request_surrounding_text();
  }
  void show_candidates(const std::vector<std::u32string>& options, std::size_t highlighted) override {
    std::shared_lock lock(mutex_);
    if (target_ != nullptr) target_->show_candidates(options, highlighted);
  }
  void hide_candidates() override {
    std::shared_lock lock(mutex_);
    if (target_ != nullptr) target_->hide_candidates();
  }
  void show_mode(EngineMode mode) override {
    std::shared_lock lock(mutex_);
    if (target_ != nullptr) target_->show_mode(mode);
  }
  void run_later(std::chrono::milliseconds delay, std::function<void()> task) override {
    std::shared_lock lock(mutex_);
    if (target_ != nullptr) target_->run_later(delay, std::move(task));
  }
  bool post(std::function<void()> task) override {
    std::shared_lock lock(mutex_);
    return target_ != nullptr && target_->post(std::move(task));
  }

 private:
  std::shared_mutex mutex_;
  EngineActions* target_ = nullptr;
};

IbusDesktop::IbusDesktop(std::unique_ptr<Desktop> x11, bool wayland, std::unique_ptr<PasswordCheck> password_check)
    : relay_(std::make_unique<Relay>()),
      password_check_(std::move(password_check)),
      engine_(std::make_unique<TypingEngine>(*relay_, *password_check_)),
      x11_(std::move(x11)),
      wayland_(wayland) {}

IbusDesktop::~IbusDesktop() {
  stop();
  // Its thread answers through the engine and asks the X display.
  password_check_.reset();
}

void IbusDesktop::stop() {
  relay_->attach(nullptr);
  host_.reset();
}

void IbusDesktop::attach(std::unique_ptr<EngineHost> host) {
  host_ = std::move(host);
  relay_->attach(&host_->actions());
}

// ---- Keys: all through the engine

std::unique_ptr<EventTap> IbusDesktop::create_event_tap(std::uint64_t event_mask, TapCallback callback) {
  return engine_->create_event_tap(event_mask, std::move(callback));
}

std::shared_ptr<TapRunLoop> IbusDesktop::attach_to_run_loop(EventTap& tap) { return engine_->attach_to_run_loop(tap); }

bool IbusDesktop::post_key_event(const KeyEvent& event) { return engine_->post_key_event(event); }

// Under Wayland the X server hears only its own clients' keys.
std::uint64_t IbusDesktop::modifier_flags() {
  if (x11_ && !wayland_) return x11_->modifier_flags();
  return engine_->modifier_flags();
}

bool IbusDesktop::application_reports_selection() {
  const std::optional<TypingEngine::Field> field = engine_->focused_field();
  return field && field->reports_selection;
}

// The engine's text, with the selection the accessibility bus shows where
// the application tells the input method none (GTK 3 never does). Where
// neither can tell, "nothing selected" may hide a selection that a
// replacement's commit would delete.
std::expected<TextAroundCaret, std::string> IbusDesktop::text_around_caret() {
  std::optional<TextAroundCaret> around = engine_->text_around_caret();
  if (!around) return std::unexpected("the application reports no text around the caret here");
  if (!around->selected.empty() || application_reports_selection()) return std::move(*around);
  if (!x11_accessibility()) {
    return std::unexpected(
        "the application does not tell the input method its selection, and the accessibility bus is off");
  }
  const std::optional<std::u16string> selected = accessibility_selection(*x11_);
  if (!selected) return std::unexpected("the accessibility bus cannot tell the field's selection");
  std::optional<TextAroundCaret> seen = with_selection(std::move(*around), *selected);
  if (!seen) return std::unexpected("the selection on the accessibility bus does not fit the text the input method has");
  return std::move(*seen);
}

ReplaceOutcome IbusDesktop::replace_text_around_caret(const TextAroundCaret& expected, std::u16string_view replacement,
                                                      std::string_view select_after) {
  // The engine cannot see a selection its application does not report: the
  // bus tells, where it is on. It is asked only where the engine cannot
  // tell by itself (not for a word just typed): its answer takes a while,
  // and keys typed meanwhile move the text.
  const ReplaceOutcome outcome = engine_->replace_text_around_caret(expected, replacement, select_after);
  if (outcome != ReplaceOutcome::SelectionUnknown || !expected.selected.empty() || !x11_accessibility()) {
    return outcome;
  }
  const std::optional<std::u16string> selected = accessibility_selection(*x11_);
  if (!selected) return outcome;
  if (!selected->empty()) return ReplaceOutcome::TextMoved;
  return engine_->replace_text_around_caret(expected, replacement, select_after, /*none_selected_seen=*/true);
}

// XWayland's windows cannot be put beside a Wayland application's caret.
bool IbusDesktop::show_candidates(const std::vector<std::u16string>& options) {
  return engine_->show_candidates(options, /*own_window_placeable=*/!wayland_);
}

void IbusDesktop::hide_candidates() { engine_->hide_candidates(); }

bool IbusDesktop::shortcuts_through_tap() { return wayland_; }

// The engine forwards posted keys to the client, which may take them without
// their modifiers (GNOME Shell's path), or not act on them at all.
bool IbusDesktop::posted_keys_keep_modifiers() { return false; }

bool IbusDesktop::input_method_reaches_more() { return false; }

// ---- Accessibility: granted while the daemon uses the engine

bool IbusDesktop::ax_is_process_trusted() { return engine_->active(); }

// Only the user picks the engine again; nothing is asked of them here.
bool IbusDesktop::ax_is_process_trusted_with_prompt() { return engine_->active(); }

TrustChanges* IbusDesktop::trust_changes() { return &engine_->activity_changes(); }

std::string IbusDesktop::typing_help_off_note() {
  return "ผู้ช่วยพิมพ์ปิดอยู่ เพราะแหล่งป้อนข้อมูลที่ใช้ตอนนี้ไม่ใช่ Quillora: เลือก Quillora ที่เมนูแป้นพิมพ์บนแถบด้านบน "
         "(หรือกด Super+Space) แล้วผู้ช่วยจะกลับมาทำงาน ถ้ายังไม่มีในรายการ ให้เพิ่มที่ การตั้งค่า › แป้นพิมพ์ › "
         "แหล่งป้อนข้อมูล";
}

bool IbusDesktop::x11_accessibility() { return x11_ && x11_->ax_is_process_trusted(); }

AxElementRef IbusDesktop::ax_system_wide_element() {
  return std::make_shared<FieldElement>(*engine_, x11_accessibility() ? x11_->ax_system_wide_element() : nullptr);
}

// The engine knows the focused field only, which the system-wide element
// gives.
AxElementRef IbusDesktop::ax_application_element(std::int32_t pid) {
  if (x11_accessibility()) return x11_->ax_application_element(pid);
  return nullptr;
}

std::optional<std::int32_t> IbusDesktop::frontmost_application_pid() {
  if (!x11_) return std::nullopt;
  return x11_->frontmost_application_pid();
}

// ---- The clipboard: the X display's

std::expected<std::string, std::string> IbusDesktop::clipboard_text() {
  if (!x11_) return std::unexpected(std::string("there is no X display whose clipboard could be read"));
  return x11_->clipboard_text();
}

std::expected<void, std::string> IbusDesktop::set_clipboard_text(std::string_view text) {
  if (!x11_) return std::unexpected(std::string("there is no X display whose clipboard could be written"));
  return x11_->set_clipboard_text(text);
}

std::optional<std::int64_t> IbusDesktop::clipboard_change_count() {
  if (!x11_) return std::nullopt;
  return x11_->clipboard_change_count();
}

// ---- Input sources: the engine's two modes

std::vector<std::string> IbusDesktop::enabled_input_source_ids() { return engine_->enabled_input_source_ids(); }

bool IbusDesktop::select_input_source(std::string_view id) { return engine_->select_input_source(id); }

// ---- What the shell opens

std::expected<void, std::string> IbusDesktop::open_accessibility_settings_pane() {
  if (!x11_) return std::unexpected(std::string(kNoSettingsToOpen));
  return x11_->open_accessibility_settings_pane();
}

bool IbusDesktop::ollama_app_installed() { return x11_ && x11_->ollama_app_installed(); }

std::expected<void, std::string> IbusDesktop::open_ollama_app() {
  if (!x11_) return std::unexpected(std::string("No such file or directory (os error 2)"));
  return x11_->open_ollama_app();
}

}  // namespace quillora::ibus
