#include "desktop/x11/x11_desktop.h"

#include <algorithm>
#include <functional>
#include <map>

#include <unistd.h>

#include "base/text.h"
#include "desktop/atspi/accessibility_bus.h"
#include "desktop/x11/key_codes.h"
#include "desktop/x11/key_listener.h"

namespace quillora::x11 {
namespace {

using atspi::accessibility_trusted;
using atspi::enable_toolkit_accessibility;
using atspi::UnitBase;

// X11 key codes of the named keys, by their place in the US layout.
std::map<unsigned, std::uint16_t> named_keys_by_keycode(KeyPoster& poster) {
  std::map<unsigned, std::uint16_t> named;
  for (std::uint16_t code = 0; code < kNamedKeyLimit; ++code) {
    if (const auto keysym = keysym_of_key(code)) {
      if (const auto keycode = poster.keycode_for(*keysym)) named.emplace(*keycode, code);
    }
  }
  return named;
}

InputEventType event_type_of(x11::InputEvent::Kind kind) {
  switch (kind) {
    case x11::InputEvent::Kind::KeyDown:
      return InputEventType::KeyDown;
    case x11::InputEvent::Kind::FlagsChanged:
      return InputEventType::FlagsChanged;
    case x11::InputEvent::Kind::LeftMouseDown:
      return InputEventType::LeftMouseDown;
    case x11::InputEvent::Kind::RightMouseDown:
      return InputEventType::RightMouseDown;
  }
  return InputEventType::KeyDown;
}

// A tap watches every key with its own listener; the keys declared
// droppable are held away from the focused application only while the loop
// serves the enabled tap, since the keyboard waits for each held press to be
// answered. Shared by the tap and its loop, which may outlive it.
class TapCore {
 public:
  using KeysHidden = std::function<bool()>;
  using PressDropped = std::function<void(unsigned keycode)>;

  TapCore(std::unique_ptr<KeyListener> listener, std::uint64_t mask, TapCallback callback,
          std::map<unsigned, std::uint16_t> named, KeysHidden hidden, PressDropped dropped)
      : listener_(std::move(listener)),
        mask_(mask),
        callback_(std::move(callback)),
        named_(std::move(named)),
        hidden_(std::move(hidden)),
        dropped_(std::move(dropped)) {}

  void set_enabled(bool enabled) {
    std::lock_guard lock(mutex_);
    enabled_ = enabled;
    sync_holds_locked();
  }
  void invalidate() {
    std::lock_guard lock(mutex_);
    valid_ = false;
    sync_holds_locked();
  }
  void set_droppable_keys(const std::vector<std::uint16_t>& key_codes) {
    std::lock_guard lock(mutex_);
    droppable_.clear();
    for (const auto& [keycode, code] : named_) {
      if (std::ranges::find(key_codes, code) != key_codes.end()) droppable_.push_back(keycode);
    }
    sync_holds_locked();
  }

  void serve() {
    {
      std::lock_guard lock(mutex_);
      serving_ = true;
      sync_holds_locked();
    }
    listener_->run([this](const x11::InputEvent& event) { return answer(event); });
    std::lock_guard lock(mutex_);
    serving_ = false;
    sync_holds_locked();
  }
  void stop() { listener_->stop(); }

 private:
  Verdict answer(const x11::InputEvent& event) {
    const InputEventType type = event_type_of(event.kind);
    // A click may move the focus: the next key is asked about afresh.
    if (type == InputEventType::LeftMouseDown || type == InputEventType::RightMouseDown) hidden_answer_.reset();
    {
      std::lock_guard lock(mutex_);
      if (!valid_ || !enabled_ || (mask_ & event_mask_of(type)) == 0) return Verdict::Pass;
    }
    const auto named = named_.find(event.keycode);
    const quillora::InputEvent seen{.type = type,
                          .key_code = type == InputEventType::KeyDown
                                          ? (named == named_.end() ? kOtherKey : named->second)
                                          : std::uint16_t{0},
                          .flags = flags_of(event.modifiers),
                          .text = to_utf16(event.text),
                          .droppable = event.held};
    if (type == InputEventType::KeyDown && hidden(event)) return Verdict::Pass;
    if (callback_(seen) != TapAnswer::Drop) return Verdict::Pass;
    if (event.held) dropped_(event.keycode);
    return Verdict::Drop;
  }

  // Whether the callback must not see the key. One answer serves the keys
  // already received when it was found, which were typed before it: asking
  // again for each would tell no more about where they were typed, and a
  // burst of keys would wait for one answer each.
  bool hidden(const x11::InputEvent& key) {
    // A held key's press takes the focus from the application until it is
    // answered, and some applications answer nothing meanwhile. Keys are
    // held only while the tap offers something for the keys it was shown,
    // so the last answer, that they were shown, stands for it.
    if (key.held && hidden_answer_ && !hidden_answer_->hidden) return false;
    if (!hidden_answer_ || key.index > hidden_answer_->received_through) {
      hidden_answer_ = HiddenAnswer{.hidden = hidden_(), .received_through = key.received_through};
    }
    return hidden_answer_->hidden;
  }

  void sync_holds_locked() {
    std::vector<unsigned> wanted;
    if (serving_ && enabled_ && valid_) wanted = droppable_;
    for (const unsigned keycode : held_) {
      if (std::ranges::find(wanted, keycode) == wanted.end()) listener_->release_key(keycode);
    }
    std::erase_if(wanted, [&](unsigned keycode) { return !listener_->hold_key(keycode, std::nullopt).has_value(); });
    held_ = std::move(wanted);
  }

  std::unique_ptr<KeyListener> listener_;
  const std::uint64_t mask_;
  const TapCallback callback_;
  const std::map<unsigned, std::uint16_t> named_;
  const KeysHidden hidden_;
  const PressDropped dropped_;
  struct HiddenAnswer {
    bool hidden = false;
    std::uint64_t received_through = 0;
  };
  // The loop's thread only.
  std::optional<HiddenAnswer> hidden_answer_;
  std::mutex mutex_;  // guards the fields below
  bool enabled_ = false;
  bool valid_ = true;
  bool serving_ = false;
  std::vector<unsigned> droppable_;
  std::vector<unsigned> held_;
};

class X11Tap final : public EventTap {
 public:
  explicit X11Tap(std::shared_ptr<TapCore> core) : core_(std::move(core)) {}
  ~X11Tap() override { core_->invalidate(); }
  void set_enabled(bool enabled) override { core_->set_enabled(enabled); }
  void invalidate() override { core_->invalidate(); }
  void set_droppable_keys(std::vector<std::uint16_t> key_codes) override { core_->set_droppable_keys(key_codes); }
  const std::shared_ptr<TapCore>& core() const { return core_; }

 private:
  std::shared_ptr<TapCore> core_;
};

class X11RunLoop final : public TapRunLoop {
 public:
  explicit X11RunLoop(std::shared_ptr<TapCore> core) : core_(std::move(core)) {}
  void run() override { core_->serve(); }
  void stop() override { core_->stop(); }

 private:
  std::shared_ptr<TapCore> core_;
};

// The system-wide element (pid 0), an application's, or a focused element.
class X11Element final : public AxElement {
 public:
  // `active_window` names the system-wide element's application; null
  // where the focus is found on the accessibility bus alone.
  X11Element(Accessibility& accessibility, FocusTracker& focus, ActiveWindow* active_window, pid_t pid)
      : accessibility_(accessibility), focus_(focus), active_window_(active_window), pid_(pid) {}
  X11Element(Accessibility& accessibility, FocusTracker& focus, ActiveWindow* active_window, Element element)
      : accessibility_(accessibility),
        focus_(focus),
        active_window_(active_window),
        pid_(element.pid),
        element_(std::move(element)) {}

  // The bus has one time-out for every call of the process.
  void set_messaging_timeout(float seconds) override {
    accessibility_.set_timeout(std::chrono::duration_cast<Duration>(std::chrono::duration<float>(seconds)));
  }

  std::optional<AxValue> copy_attribute(std::string_view name) override {
    if (!element_) {
      if (name != kAxFocusedUIElement) return std::nullopt;
      // The system-wide element's focus is the frontmost application's.
      const pid_t pid =
          pid_ != 0 || active_window_ == nullptr ? pid_ : active_window_->frontmost_pid().value_or(0);
      auto focused = focus_.focused(pid);
      if (!focused || !*focused) return std::nullopt;
      return AxElementRef(std::make_shared<X11Element>(accessibility_, focus_, active_window_, std::move(**focused)));
    }
    if (name == kAxRole) {
      if (!element_->terminal) return std::nullopt;
      return std::u16string(kAxRoleTerminal);
    }
    if (name == kAxSelectedTextRange) {
      std::lock_guard lock(base_mutex_);
      const auto range = accessibility_.selected_range(*element_, &base_);
      if (!range) return std::nullopt;
      return *range;
    }
    if (name == kAxPosition || name == kAxSize) {
      const auto frame = accessibility_.frame(*element_);
      if (!frame) return std::nullopt;
      if (name == kAxPosition) return ScreenPoint{frame->x, frame->y};
      return ScreenSize{frame->width, frame->height};
    }
    return std::nullopt;
  }

  std::optional<AxValue> copy_parameterized_attribute(std::string_view name, quillora::TextRange range) override {
    if (!element_) return std::nullopt;
    std::lock_guard lock(base_mutex_);
    if (name == kAxStringForRange) {
      auto text = accessibility_.text_in_range(*element_, range, &base_);
      if (!text) return std::nullopt;
      return to_utf16(*text);
    }
    if (name == kAxBoundsForRange) {
      const auto bounds = accessibility_.bounds_for_range(*element_, range, &base_);
      if (!bounds) return std::nullopt;
      return *bounds;
    }
    return std::nullopt;
  }

  bool set_attribute(std::string_view name, const AxValue& value) override {
    const auto* range = std::get_if<quillora::TextRange>(&value);
    if (!element_ || name != kAxSelectedTextRange || range == nullptr) return false;
    std::lock_guard lock(base_mutex_);
    return accessibility_.set_selected_range(*element_, *range, &base_);
  }

 private:
  Accessibility& accessibility_;
  FocusTracker& focus_;
  ActiveWindow* const active_window_;
  const pid_t pid_;
  const std::optional<Element> element_;
  // One base for the offsets this reference gives and takes.
  std::mutex base_mutex_;
  UnitBase base_;
};

}  // namespace

std::expected<std::unique_ptr<X11Desktop>, std::string> X11Desktop::open(PostToMain post_to_main, Clock& clock) {
  auto poster = KeyPoster::open(clock);
  if (!poster) return std::unexpected(poster.error());
  auto active_window = ActiveWindow::open();
  if (!active_window) return std::unexpected(active_window.error());
  auto layouts = KeyboardLayouts::open();
  if (!layouts) return std::unexpected(layouts.error());
  auto clipboard = Clipboard::create(std::move(post_to_main), clock);
  if (!clipboard) return std::unexpected(std::string("the clipboard cannot be watched on this display"));
  auto hold = KeyboardHold::open();
  if (!hold) return std::unexpected(hold.error());
  return std::unique_ptr<X11Desktop>(new X11Desktop(std::move(*poster), std::move(clipboard),
                                                    std::move(*active_window), std::move(*layouts),
                                                    std::move(*hold)));
}

X11Desktop::X11Desktop(std::unique_ptr<KeyPoster> poster, std::unique_ptr<Clipboard> clipboard,
                       std::unique_ptr<ActiveWindow> active_window, std::unique_ptr<KeyboardLayouts> layouts,
                       KeyboardHold hold)
    : poster_(std::move(poster)),
      clipboard_(std::move(clipboard)),
      active_window_(std::move(active_window)),
      layouts_(std::move(layouts)),
      hold_(std::move(hold)),
      watch_(std::make_unique<atspi::AccessibilityWatch>(trust_changes_)) {}

X11Desktop::~X11Desktop() = default;

// ---- Keys

std::unique_ptr<EventTap> X11Desktop::create_event_tap(std::uint64_t event_mask, TapCallback callback) {
  // The user grants watching other applications' keys together with reading
  // their text: turning toolkit accessibility off takes both away.
  if (!ax_is_process_trusted()) return nullptr;
  auto listener = KeyListener::open();
  if (!listener) return nullptr;
  return std::make_unique<X11Tap>(std::make_shared<TapCore>(
      std::move(*listener), event_mask, std::move(callback), named_keys_by_keycode(*poster_),
      [this] { return keys_hidden_from_taps(); }, [this](unsigned keycode) { dropped_press_ = keycode; }));
}

bool X11Desktop::keys_hidden_from_taps() {
  // Asked for keys, not only after clicks: an application may move its
  // focus without any. Whatever cannot be told keeps the keys hidden.
  const std::optional<std::int32_t> pid = frontmost_application_pid();
  // A window that names no process may be anything.
  if (!pid) return true;
  // Our own windows answer over the bus on our own main thread, which may be
  // waiting for this very key; the program never types into its own fields.
  if (*pid == ::getpid()) return false;
  FocusTracker* focus = focus_tracker();
  if (focus == nullptr) return true;
  const auto focused = focus->focused(*pid);
  // Unanswered, the focus may be on a password field. An application that
  // answers that nothing has the focus says so for a moment around every
  // press a grab takes from it.
  return !focused || (*focused && (*focused)->secure);
}

std::shared_ptr<TapRunLoop> X11Desktop::attach_to_run_loop(EventTap& tap) {
  auto* x11_tap = dynamic_cast<X11Tap*>(&tap);
  if (x11_tap == nullptr) return nullptr;
  return std::make_shared<X11RunLoop>(x11_tap->core());
}

bool X11Desktop::post_key_event(const KeyEvent& event) {
  if (!event.text.empty()) {
    if (!event.down) return true;
    // A press a tap took for itself (Tab accepting a completion) keeps its
    // grab, and every key, until it is let go.
    if (const unsigned dropped = dropped_press_.exchange(0); dropped != 0) {
      (void)poster_->wait_until_released(dropped, kDroppedKeyReleaseLimit);
    }
    // The whole text is typed with the press.
    return poster_->type_text(from_utf16(event.text)).has_value();
  }
  const PostedKey key = as_linux_shortcut({event.key_code, event.flags});
  const auto keysym = keysym_of_key(key.key_code);
  if (!keysym) return false;
  const auto keycode = poster_->keycode_for(*keysym);
  if (!keycode) return false;
  if (event.down && key == PostedKey{keys::kV, kFlagControl}) paste_posted_ = true;
  return poster_->post_key(*keycode, event.down, modifiers_of(key.flags)).has_value();
}

std::uint64_t X11Desktop::modifier_flags() { return flags_of(poster_->held_modifiers()); }

// No key is posted: the application changes its own text over the bus while
// the user's keys are held back, so none of them can land between the check
// and the change or combine with a key of ours. The server reads a held key
// in the layout group of the moment it hands the key on, so a group locked
// before the hold ends types every held key.
ReplaceOutcome X11Desktop::replace_text_around_caret(const TextAroundCaret& expected, std::u16string_view replacement,
                                                     std::string_view select_after) {
  // Keys posted here keep their modifiers: the fix shortcuts select, copy
  // and paste, and only the text before the caret is ever replaced here.
  if (!expected.selected.empty() || !expected.after.empty()) return ReplaceOutcome::Unavailable;
  const std::optional<std::int32_t> pid = frontmost_application_pid();
  if (!pid || *pid == ::getpid()) return ReplaceOutcome::Unavailable;
  FocusTracker* focus = focus_tracker();
  if (focus == nullptr) return ReplaceOutcome::Unavailable;
  const auto focused = focus->focused(*pid);
  if (!focused || !*focused) return ReplaceOutcome::Unavailable;
  const std::u32string old_text = to_code_points(from_utf16(expected.before));
  const std::u32string new_text = to_code_points(from_utf16(replacement));
  std::lock_guard lock(hold_mutex_);
  if (!hold_.hold()) return ReplaceOutcome::Unavailable;
  const ReplaceOutcome outcome = accessibility_->replace_before_caret(**focused, old_text, new_text);
  if (outcome == ReplaceOutcome::Replaced && !select_after.empty()) (void)select_input_source(select_after);
  hold_.release();
  return outcome;
}

std::expected<TextAroundCaret, std::string> X11Desktop::text_around_caret() {
  return std::unexpected("this desktop replaces only the text before the caret");
}

// ---- Accessibility

Accessibility* X11Desktop::accessibility() {
  std::lock_guard lock(accessibility_mutex_);
  if (!accessibility_) {
    accessibility_ = Accessibility::connect(kBusTimeout);
    if (accessibility_) focus_ = std::make_unique<FocusTracker>(*accessibility_);
  }
  return accessibility_.get();
}

FocusTracker* X11Desktop::focus_tracker() { return accessibility() ? focus_.get() : nullptr; }

bool X11Desktop::ax_is_process_trusted() { return accessibility_trusted(kBusTimeout); }

TrustChanges* X11Desktop::trust_changes() { return &trust_changes_; }

// The Accessibility settings (toolkit accessibility) are the way here.
std::string X11Desktop::typing_help_off_note() { return {}; }

bool X11Desktop::ax_is_process_trusted_with_prompt() {
  if (accessibility_trusted(kBusTimeout)) return true;
  (void)enable_toolkit_accessibility(kBusTimeout);
  return false;
}

AxElementRef X11Desktop::ax_system_wide_element() { return ax_application_element(0); }

AxElementRef X11Desktop::ax_application_element(std::int32_t pid) {
  Accessibility* bus = accessibility();
  if (bus == nullptr) return nullptr;
  return std::make_shared<X11Element>(*bus, *focus_, focus_on_bus_only_ ? nullptr : active_window_.get(), pid);
}

std::optional<std::int32_t> X11Desktop::frontmost_application_pid() { return active_window_->frontmost_pid(); }

void X11Desktop::find_focus_on_bus_only() { focus_on_bus_only_ = true; }

// ---- Clipboard

std::expected<std::string, std::string> X11Desktop::clipboard_text() {
  auto text = clipboard_->read_text();
  if (!text) return std::unexpected(std::string("the clipboard holds no text"));
  return std::move(*text);
}

std::expected<void, std::string> X11Desktop::set_clipboard_text(std::string_view text) {
  // Replacing the text before the application a paste went to fetched it
  // would paste the new text instead.
  if (paste_posted_.exchange(false)) (void)clipboard_->wait_until_fetched(kPasteFetchLimit);
  if (!clipboard_->write_text(std::string(text))) return std::unexpected(std::string("the display refused the clipboard"));
  return {};
}

std::optional<std::int64_t> X11Desktop::clipboard_change_count() { return clipboard_->change_count(); }

// ---- Input sources

std::vector<std::string> X11Desktop::enabled_input_source_ids() {
  std::vector<std::string> ids;
  for (const InputSource& source : layouts_->enabled_sources()) ids.push_back(source.id);
  return ids;
}

bool X11Desktop::select_input_source(std::string_view id) {
  for (const InputSource& source : layouts_->enabled_sources()) {
    if (source.id == id) return layouts_->select(source.group);
  }
  return false;
}

// ---- What the shell opens

// There is no settings page to open: toolkit accessibility, turned on over
// the bus, is the whole permission.
std::expected<void, std::string> X11Desktop::open_accessibility_settings_pane() {
  if (!enable_toolkit_accessibility(kBusTimeout)) return std::unexpected(std::string(kNoAccessibilityBus));
  return {};
}

// The program's own window shows the options, and the shortcuts are
// grabbed by the shell.
bool X11Desktop::show_candidates(const std::vector<std::u16string>& /*options*/) { return false; }

void X11Desktop::hide_candidates() {}

bool X11Desktop::shortcuts_through_tap() { return false; }

bool X11Desktop::posted_keys_keep_modifiers() { return true; }

// Applications that offer no editable text over the accessibility bus
// (Chromium and Electron applications) take the input method's commits.
bool X11Desktop::input_method_reaches_more() { return true; }

bool X11Desktop::ollama_app_installed() { return false; }

std::expected<void, std::string> X11Desktop::open_ollama_app() {
  return std::unexpected(std::string("No such file or directory (os error 2)"));
}

}  // namespace quillora::x11
