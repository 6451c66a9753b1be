/*
 * Simulates a desktop in memory for tests: applications with a text field, event taps,
 * accessibility elements, a clipboard and input sources. A key, pressed by the test or posted by
 * the program, goes through deliver, which offers it to the taps and then applies it to the
 * frontmost application's field. Elements keep a kind and a pid and look the application up on
 * each call. One non-recursive mutex guards the shared state: the _locked methods expect it held,
 * while callbacks and sleeps run after it is released. Delayed effects land when a later call
 * looks at the clock.
 */
#include "desktop/sim/sim_desktop.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "base/diag.h"
#include "base/text.h"

namespace quillora {

// Everything the simulation knows of one application, owned by apps_ and read or changed under the
// desktop's mutex. The mode decides which accessibility questions get an answer.
struct SimDesktop::Application {
  std::int32_t pid = 0;
  SimAxMode mode = SimAxMode::Full;
  SimField field;
  ScreenRect frame{100, 200, 400, 24};
  // Once set, this rectangle is the answer for the bounds of any valid range, in place of the one
  // computed from the frame.
  std::optional<ScreenRect> bounds_override;
  Duration copy_delay{};
  bool snaps_selections = false;
  bool manual_accessibility = false;
  int manual_requests = 0;
  // Written when a call runs into the hung mode, so it stays empty for an application that has not
  // made anyone wait.
  std::optional<float> last_timeout;
};

namespace {

// Process ids are unique in the process, so state kept per id by the program
// never carries over from one test's application to the next.
std::atomic<std::int32_t> next_pid{1000};

}  // namespace

// An element of the simulated desktop: the system-wide element, or an
// application's element, its focused window or its field.
class SimDesktop::Element final : public AxElement, public std::enable_shared_from_this<Element> {
 public:
  enum class Kind { SystemWide, Application, Window, Field };

  // The pid is 0 for the system-wide element, where target_locked does not look at it.
  Element(SimDesktop& desktop, Kind kind, std::int32_t pid) : desktop_(desktop), kind_(kind), pid_(pid) {}

  // Set on the system-wide element, the time-out becomes the default for elements without their
  // own. With 0.5 there and 0.2 on one element, that element waits 0.2 seconds and the others 0.5.
  void set_messaging_timeout(float seconds) override {
    std::lock_guard lock(desktop_.mutex_);
    if (kind_ == Kind::SystemWide) {
      desktop_.process_timeout_ = seconds;
    } else {
      timeout_ = seconds;
    }
  }

  std::optional<AxValue> copy_attribute(std::string_view name) override {
    std::unique_lock lock(desktop_.mutex_);
    Application* app = target_locked();
    if (app == nullptr) return std::nullopt;
    // Tested before the name, so a hung application costs the whole time-out even for an attribute
    // it would not have answered.
    if (app->mode == SimAxMode::Hung) return wait_out(lock, *app);
    switch (kind_) {
      case Kind::SystemWide:
      case Kind::Application:
        if (name == kAxFocusedUIElement && gives_focused_element(*app, kind_)) return child(Kind::Field, app->pid);
        // The window is given in every mode that gets this far, so the field can still be reached
        // through the window's children when the focused element is refused.
        if (name == kAxFocusedWindow && kind_ == Kind::Application) return child(Kind::Window, app->pid);
        return std::nullopt;
      case Kind::Window:
        if (name == kAxChildren) return std::vector<AxElementRef>{child(Kind::Field, app->pid)};
        return std::nullopt;
      case Kind::Field: {
        const SimField& field = app->field;
        if (name == kAxRole && app->mode == SimAxMode::Terminal) return std::u16string(kAxRoleTerminal);
        // Such a field still tells where it is, but neither its selection nor its role.
        if (app->mode == SimAxMode::NoText && name != kAxPosition && name != kAxSize) return std::nullopt;
        if (name == kAxSelectedTextRange) {
          return TextRange{static_cast<std::int64_t>(field.selection_start()),
                           static_cast<std::int64_t>(field.selection_end() - field.selection_start())};
        }
        if (name == kAxPosition) return ScreenPoint{app->frame.x, app->frame.y};
        if (name == kAxSize) return ScreenSize{app->frame.width, app->frame.height};
        return std::nullopt;
      }
    }
    return std::nullopt;
  }

  // Only a field answers here. Other kinds return before the hung test and so do not wait.
  std::optional<AxValue> copy_parameterized_attribute(std::string_view name, TextRange range) override {
    std::unique_lock lock(desktop_.mutex_);
    Application* app = target_locked();
    if (app == nullptr || kind_ != Kind::Field) return std::nullopt;
    if (app->mode == SimAxMode::Hung) return wait_out(lock, *app);
    if (app->mode == SimAxMode::SecureField || app->mode == SimAxMode::NoText) return std::nullopt;
    const auto size = static_cast<std::int64_t>(app->field.text.size());
    // A range may end exactly at the end of the text: with 5 units, location 5 and length 0
    // passes, while location 4 and length 2 is refused.
    if (range.location < 0 || range.length < 0 || range.location + range.length > size) return std::nullopt;
    if (name == kAxStringForRange) {
      return app->field.text.substr(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length));
    }
    if (name == kAxBoundsForRange) {
      if (app->bounds_override) return *app->bounds_override;
      // Text is laid out on one line with units of equal width. In the default frame, which starts
      // at x 100, location 3 and length 2 give x 100 + 3 * kUnitWidth and a width of 2 *
      // kUnitWidth.
      return ScreenRect{app->frame.x + static_cast<double>(range.location) * kUnitWidth, app->frame.y,
                        static_cast<double>(range.length) * kUnitWidth, app->frame.height};
    }
    return std::nullopt;
  }

  // Two things can be set: the selection of a field and the manual accessibility switch of an
  // application. A hung application waits out the time-out and then reports failure.
  bool set_attribute(std::string_view name, const AxValue& value) override {
    std::unique_lock lock(desktop_.mutex_);
    Application* app = target_locked();
    if (app == nullptr || kind_ == Kind::SystemWide || kind_ == Kind::Window) return false;
    if (app->mode == SimAxMode::Hung) {
      wait_out(lock, *app);
      return false;
    }
    if (kind_ == Kind::Field) return select_locked(*app, name, value);
    if (name != kAxManualAccessibility) return false;
    // Counted before the mode is tested, so requests that are refused show up in
    // manual_accessibility_requests too.
    ++app->manual_requests;
    if (app->mode != SimAxMode::NoTreeUntilManual) return false;
    const bool* on = std::get_if<bool>(&value);
    // A value that is not a bool counts as off, and the call still reports success.
    app->manual_accessibility = on != nullptr && *on;
    return true;
  }

 private:
  // A selection set on the field; like reading it, not in a field without text.
  static bool select_locked(Application& app, std::string_view name, const AxValue& value) {
    const auto* range = std::get_if<TextRange>(&value);
    if (name != kAxSelectedTextRange || range == nullptr || app.mode == SimAxMode::NoText) return false;
    SimField& field = app.field;
    if (range->location < 0 || range->length < 0 ||
        range->location + range->length > static_cast<std::int64_t>(field.text.size())) {
      return false;
    }
    // Location 2 and length 3 put the anchor at 2 and the focus at 5, so a later shift and arrow
    // key moves the far end.
    field.anchor = static_cast<std::size_t>(range->location);
    field.focus = static_cast<std::size_t>(range->location + range->length);
    // The call still returns true when snapping has moved an end, so a caller learns the real
    // selection only by reading it back.
    if (app.snaps_selections) {
      field.anchor = field.unit_start(field.anchor);
      field.focus = field.unit_start(field.focus);
    }
    return true;
  }

  // The application this element belongs to; null when the process is not
  // trusted or there is no such application.
  Application* target_locked() {
    if (!desktop_.trusted_) return nullptr;
    // Looked up on each call, so one system-wide element follows the frontmost application as it
    // changes. The pointer returned is for use while the lock is held.
    if (kind_ == Kind::SystemWide) return desktop_.frontmost_locked();
    const auto found = desktop_.apps_.find(pid_);
    return found == desktop_.apps_.end() ? nullptr : found->second.get();
  }

  // Tells whether the focused element is handed out, which depends on who is asked: in the
  // ThroughApplicationOnly mode the system-wide element gets nothing and the application's own
  // element gets the field.
  static bool gives_focused_element(const Application& app, Kind asked) {
    switch (app.mode) {
      case SimAxMode::Full:
      case SimAxMode::SecureField:
      case SimAxMode::NoText:
      case SimAxMode::Terminal:
        return true;
      case SimAxMode::ThroughApplicationOnly:
        return asked == Kind::Application;
      case SimAxMode::NoTreeUntilManual:
        return app.manual_accessibility;
      case SimAxMode::NoTree:
      case SimAxMode::Hung:
        return false;
    }
    return false;
  }

  // A hung application lets the call wait for the whole time-out.
  std::nullopt_t wait_out(std::unique_lock<std::mutex>& lock, Application& app) {
    // The element's own time-out wins over the process-wide one. Both this value and the record in
    // the application are handled before the unlock, since app must not be touched once the lock
    // is gone.
    const float seconds = timeout_.value_or(desktop_.process_timeout_);
    app.last_timeout = seconds;
    // Sleeping with the lock held would block every other call to the desktop for the whole
    // time-out.
    lock.unlock();
    desktop_.clock_.sleep_for(std::chrono::duration_cast<Duration>(std::chrono::duration<float>(seconds)));
    return std::nullopt;
  }

  // A new element starts without a time-out of its own. One set on the parent does not carry over,
  // and the child falls back to the process-wide value.
  AxElementRef child(Kind kind, std::int32_t pid) const { return std::make_shared<Element>(desktop_, kind, pid); }

  // A plain reference, so the desktop has to outlive the elements it hands out.
  SimDesktop& desktop_;
  const Kind kind_;
  const std::int32_t pid_;
  std::optional<float> timeout_;
};

SimDesktop::SimDesktop(Clock& clock) : clock_(clock) {}

// Defined here because destroying the applications that apps_ owns needs the complete Application
// type.
SimDesktop::~SimDesktop() = default;

// ---- Taps and events

std::unique_ptr<EventTap> SimDesktop::create_event_tap(std::uint64_t event_mask, TapCallback callback) {
  std::lock_guard lock(mutex_);
  if (!trusted_) return nullptr;
  // After refuse_taps(2) the next two calls return null and the third succeeds. Calls made while
  // the process is not trusted return earlier and do not use up the count.
  if (refused_taps_ > 0) {
    --refused_taps_;
    return nullptr;
  }
  // taps_ holds weak references, so the list does not keep a tap alive. A slot whose last owner is
  // gone expires, and deliver removes it.
  auto slot = std::make_shared<TapSlot>();
  slot->mask = event_mask;
  slot->callback = std::move(callback);
  // New taps go first, at the head of the session's taps.
  taps_.insert(taps_.begin(), slot);
  return make_slot_tap(std::move(slot));
}

std::shared_ptr<TapRunLoop> SimDesktop::attach_to_run_loop(EventTap& tap) {
  std::lock_guard lock(mutex_);
  std::shared_ptr<TapSlot> slot = slot_of(tap);
  if (fail_run_loops_ || !slot) return nullptr;
  return attach_slot_to_loop(std::move(slot));
}

std::size_t SimDesktop::serving_taps() const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const auto& weak : taps_) {
    // A tap counts when it is still owned, valid, enabled and attached to a run loop; creating it
    // is not enough.
    if (auto slot = weak.lock(); slot && slot->valid && slot->enabled && slot->attached) ++count;
  }
  return count;
}

void SimDesktop::fail_run_loop_sources(bool fail) {
  std::lock_guard lock(mutex_);
  fail_run_loops_ = fail;
}

// Turns off the attached taps and then tells each one why. The slots are gathered under the lock
// and called after it, because a callback that asks the desktop something would otherwise lock the
// same mutex twice.
void SimDesktop::disable_taps(InputEventType reason) {
  std::vector<std::shared_ptr<TapSlot>> told;
  {
    std::lock_guard lock(mutex_);
    for (const auto& weak : taps_) {
      if (auto slot = weak.lock(); slot && slot->valid && slot->attached) {
        slot->enabled = false;
        told.push_back(std::move(slot));
      }
    }
  }
  for (const auto& slot : told) {
    std::lock_guard delivering(slot->delivering);
    (void)slot->callback(InputEvent{.type = reason, .key_code = 0, .flags = 0, .text = {}});
  }
}

// Offers an event to the serving taps, newest first, and then to the field. The shared pointers
// gathered here keep each slot alive until its turn, even if its owner lets go meanwhile.
void SimDesktop::deliver(const InputEvent& event) {
  std::vector<std::shared_ptr<TapSlot>> serving;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(taps_, [](const std::weak_ptr<TapSlot>& weak) { return weak.expired(); });
    for (const auto& weak : taps_) {
      if (auto slot = weak.lock(); slot && slot->serves(event)) serving.push_back(std::move(slot));
    }
  }
  // Callbacks run without the desktop's lock: they may ask it things.
  for (const auto& slot : serving) {
    // The first tap that drops the event ends its way: neither the older taps nor the field see
    // it.
    if (slot->drops(event)) return;
  }
  std::lock_guard lock(mutex_);
  // Copies that have fallen due are written before the key takes effect, so a paste gets the text
  // a delayed copy has already delivered.
  settle_locked();
  if (event.type == InputEventType::KeyDown) apply_to_field_locked(event);
}

// Command combinations are handled first and return, known or not. Control combinations are then
// ignored, and what remains moves the caret, deletes or inserts text.
void SimDesktop::apply_to_field_locked(const InputEvent& event) {
  Application* app = frontmost_locked();
  if (app == nullptr) return;
  SimField& field = app->field;
  const bool shift = (event.flags & kFlagShift) != 0;
  if ((event.flags & kFlagCommand) != 0) {
    switch (event.key_code) {
      case keys::kA:
        field.anchor = 0;
        field.focus = field.text.size();
        return;
      // With nothing selected the clipboard and its change count stay as they were, which is how a
      // caller can tell that nothing was copied.
      case keys::kC:
        // A password field lets nothing out through the clipboard.
        if (field.anchor == field.focus || app->mode == SimAxMode::SecureField) return;
        if (app->copy_delay > Duration::zero()) {
          // The selected text is taken now, so later edits do not alter it. With a delay of 50 ms
          // and a copy at 100 ms, a look at 149 ms still finds the old clipboard and one at 150 ms
          // the new text.
          pending_copies_.push_back({clock_.now() + app->copy_delay, from_utf16(field.selected())});
        } else {
          write_clipboard_locked(from_utf16(field.selected()));
        }
        return;
      case keys::kV:
        // With no text on the clipboard the key does nothing, and the selection is left in place.
        if (clipboard_kind_ == ClipboardKind::Text) field.replace_selection(to_utf16(clipboard_text_));
        return;
      case keys::kLeft:
        // With shift the anchor stays and the selection grows or shrinks to the start of the line;
        // without it the selection is dropped.
        if (shift) {
          field.focus = field.line_start(field.focus);
        } else {
          field.set_caret(field.line_start(field.focus));
        }
        return;
      default:
        return;
    }
  }
  if ((event.flags & kFlagControl) != 0) return;
  switch (event.key_code) {
    case keys::kLeft:
      if (shift) {
        field.focus = field.unit_left(field.focus);
      } else {
        // With text selected the key only collapses the selection to its start; the caret moves by
        // a unit when there was no selection.
        field.set_caret(field.anchor != field.focus ? field.selection_start() : field.unit_left(field.focus));
      }
      return;
    case keys::kRight:
      if (shift) {
        field.focus = field.unit_right(field.focus);
      } else {
        field.set_caret(field.anchor != field.focus ? field.selection_end() : field.unit_right(field.focus));
      }
      return;
    case keys::kDelete:
      field.delete_backward();
      return;
    case keys::kReturn:
      field.replace_selection(u"\n");
      return;
    default:
      // Keys without text, such as function keys, leave the field and its selection alone.
      if (!event.text.empty()) field.replace_selection(event.text);
      return;
  }
}

// Posts a key on the program's behalf. The lock is released before deliver, which takes it again
// itself.
bool SimDesktop::post_key_event(const KeyEvent& event) {
  {
    std::lock_guard lock(mutex_);
    if (fail_events_) return false;
    if (events_before_failing_) {
      // With a count of 2, two events pass and the third fails. From then on fail_events_ keeps
      // all later ones failing until one of the fail_event_creation calls resets it.
      if (*events_before_failing_ == 0) {
        fail_events_ = true;
        events_before_failing_.reset();
        return false;
      }
      --*events_before_failing_;
    }
    posted_.push_back({event, clock_.now()});
    // The event is already recorded and reported as posted, yet no tap and no field gets it.
    // Events without text still go through.
    if (lose_posted_text_ && !event.text.empty()) return true;
  }
  deliver(InputEvent{.type = event.down ? InputEventType::KeyDown : InputEventType::KeyUp,
                     .key_code = event.key_code,
                     .flags = event.flags,
                     .text = event.text});
  return true;
}

namespace {

// Whether the application's field can be read and changed in place.
bool edits_in_place(SimAxMode mode, bool manual_accessibility) {
  switch (mode) {
    case SimAxMode::Full:
    case SimAxMode::ThroughApplicationOnly:
      return true;
    case SimAxMode::NoTreeUntilManual:
      return manual_accessibility;
    case SimAxMode::NoTree:
    case SimAxMode::SecureField:
    case SimAxMode::NoText:
    case SimAxMode::Terminal:
    case SimAxMode::Hung:
      return false;
  }
  return false;
}

}  // namespace

// The whole field, as a client that reports all of its text.
std::expected<TextAroundCaret, std::string> SimDesktop::text_around_caret() {
  std::lock_guard lock(mutex_);
  const Application* app = trusted_ ? frontmost_locked() : nullptr;
  // A hung application is refused at once here, whereas replace_text_around_caret waits for the
  // time-out first.
  if (app == nullptr || text_unchangeable_ || !edits_in_place(app->mode, app->manual_accessibility)) {
    return std::unexpected("the application's text cannot be read or changed here");
  }
  if (selection_hidden_) return std::unexpected("the application does not tell whether text is selected");
  const SimField& field = app->field;
  return TextAroundCaret{.before = field.text.substr(0, field.selection_start()),
                         .selected = field.selected(),
                         .after = field.text.substr(field.selection_end())};
}

// The application edits its own field: no key passes the taps, and keys the
// user types wait on the desktop's lock until it is done.
ReplaceOutcome SimDesktop::replace_text_around_caret(const TextAroundCaret& expected, std::u16string_view replacement,
                                                     std::string_view select_after) {
  std::unique_lock lock(mutex_);
  Application* app = trusted_ ? frontmost_locked() : nullptr;
  if (app == nullptr || text_unchangeable_) return ReplaceOutcome::Unavailable;
  if (app->mode == SimAxMode::Hung) {
    app->last_timeout = process_timeout_;
    // Copied while the lock is held, because the sleep below runs without it.
    const float seconds = process_timeout_;
    lock.unlock();
    clock_.sleep_for(std::chrono::duration_cast<Duration>(std::chrono::duration<float>(seconds)));
    return ReplaceOutcome::Unavailable;
  }
  if (!edits_in_place(app->mode, app->manual_accessibility)) return ReplaceOutcome::Unavailable;
  // An expected selection that is not empty can still be compared with the field, so only the
  // empty case is left undecided.
  if (selection_hidden_ && expected.selected.empty()) return ReplaceOutcome::SelectionUnknown;
  SimField& field = app->field;
  // A view into the field's own string, so it must not be read after the replace below.
  const std::u16string_view text(field.text);
  const std::size_t start = field.selection_start();
  const std::size_t end = field.selection_end();
  // The expected text need not be the whole field, but it has to touch the selection on both
  // sides. Any difference means that the field changed since it was read, and nothing is edited.
  if (text.substr(start, end - start) != expected.selected || start < expected.before.size() ||
      !text.substr(0, start).ends_with(expected.before) || !text.substr(end).starts_with(expected.after)) {
    return ReplaceOutcome::TextMoved;
  }
  // In the field abcd with c selected, before b and after d give from = 2 - 1 = 1. Three units are
  // replaced, so xy makes axy, and the caret lands at 1 + 2 = 3.
  const std::size_t from = start - expected.before.size();
  field.text.replace(from, expected.before.size() + expected.selected.size() + expected.after.size(), replacement);
  field.set_caret(from + replacement.size());
  // An id that is not in the list leaves the input source as it was, and the outcome is still
  // Replaced.
  if (std::find(input_sources_.begin(), input_sources_.end(), select_after) != input_sources_.end()) {
    selected_input_source_ = std::string(select_after);
  }
  return ReplaceOutcome::Replaced;
}

std::uint64_t SimDesktop::modifier_flags() {
  std::lock_guard lock(mutex_);
  // There is no timer: a hold that has run out is cleared by the first question at or after its
  // end.
  if (held_until_ && clock_.now() >= *held_until_) {
    held_flags_ = 0;
    held_until_.reset();
  }
  return held_flags_;
}

void SimDesktop::hold_modifiers(std::uint64_t flags, std::optional<Duration> duration) {
  std::lock_guard lock(mutex_);
  held_flags_ = flags;
  // A new hold replaces the old one together with its end, so without a duration the flags stay
  // until they are released or held anew.
  held_until_.reset();
  if (duration) held_until_ = clock_.now() + *duration;
}

void SimDesktop::release_modifiers() { hold_modifiers(0); }

void SimDesktop::press(std::uint16_t key_code, std::uint64_t flags, std::u16string text) {
  // Read once for both events, so the key-up carries the same flags as the key-down even if the
  // hold runs out in between.
  const std::uint64_t held = modifier_flags();
  InputEvent event{.type = InputEventType::KeyDown, .key_code = key_code, .flags = flags | held, .text = std::move(text)};
  deliver(event);
  event.type = InputEventType::KeyUp;
  deliver(event);
}

void SimDesktop::type(std::string_view text) {
  for (const char32_t c : to_code_points(text)) {
    if (c == U'\n') {
      press(keys::kReturn);
    } else if (c == U'\t') {
      press(keys::kTab);
    } else if (c == U' ') {
      press(keys::kSpace, 0, u" ");
    } else {
      // One press for each code point, not for each visible character: a Thai consonant with a
      // vowel sign above it makes two presses.
      press(kTextKey, 0, to_utf16(to_utf8(c)));
    }
  }
}

// The taps see the click, but the field does not change, since deliver applies key-down events
// alone.
void SimDesktop::click() { deliver(InputEvent{.type = InputEventType::LeftMouseDown, .key_code = 0, .flags = modifier_flags(), .text = {}}); }

void SimDesktop::fail_event_creation(bool fail) {
  std::lock_guard lock(mutex_);
  fail_events_ = fail;
  events_before_failing_.reset();
}

void SimDesktop::fail_event_creation_after(std::size_t events) {
  std::lock_guard lock(mutex_);
  // Clears a failure set earlier, which would otherwise win before the count was looked at.
  fail_events_ = false;
  events_before_failing_ = events;
}

std::vector<SimPostedKey> SimDesktop::posted_keys() const {
  std::lock_guard lock(mutex_);
  return posted_;
}

void SimDesktop::clear_posted_keys() {
  std::lock_guard lock(mutex_);
  posted_.clear();
}

// ---- Accessibility

bool SimDesktop::ax_is_process_trusted() {
  std::lock_guard lock(mutex_);
  return trusted_;
}

bool SimDesktop::ax_is_process_trusted_with_prompt() {
  std::lock_guard lock(mutex_);
  // Each call made without trust counts as one prompt, so repeated asking shows in the number.
  if (!trusted_) ++prompts_shown_;
  return trusted_;
}

// Unless told otherwise, the program's waiters ask the simulation again on
// the test's clock.
TrustChanges* SimDesktop::trust_changes() {
  std::lock_guard lock(mutex_);
  return tells_trust_changes_ ? &trust_changes_ : nullptr;
}

void SimDesktop::tell_trust_changes() {
  std::lock_guard lock(mutex_);
  tells_trust_changes_ = true;
}

void SimDesktop::refuse_taps(int count) {
  std::lock_guard lock(mutex_);
  refused_taps_ = count;
}

std::string SimDesktop::typing_help_off_note() { return {}; }

void SimDesktop::set_accessibility_trusted(bool trusted) {
  bool tell = false;
  {
    std::lock_guard lock(mutex_);
    trusted_ = trusted;
    tell = tells_trust_changes_;
  }
  // Told after the lock is released, so that a listener can ask for the new state at once. Setting
  // the same value again tells it too.
  if (tell) trust_changes_.changed();
}

int SimDesktop::accessibility_prompts_shown() const {
  std::lock_guard lock(mutex_);
  return prompts_shown_;
}

// Made without asking for trust or a frontmost application; both are checked when the element is
// used.
AxElementRef SimDesktop::ax_system_wide_element() {
  return std::make_shared<Element>(*this, Element::Kind::SystemWide, 0);
}

AxElementRef SimDesktop::ax_application_element(std::int32_t pid) {
  return std::make_shared<Element>(*this, Element::Kind::Application, pid);
}

std::optional<std::int32_t> SimDesktop::frontmost_application_pid() {
  std::lock_guard lock(mutex_);
  return frontmost_;
}

// ---- Applications

std::int32_t SimDesktop::open_app(SimAxMode mode) {
  auto app = std::make_unique<Application>();
  // The counter is atomic and shared by all simulated desktops, so this needs no lock.
  app->pid = next_pid++;
  app->mode = mode;
  const std::int32_t pid = app->pid;
  std::lock_guard lock(mutex_);
  apps_.emplace(pid, std::move(app));
  // The new application comes to the front, and those opened earlier stay known under their pids.
  frontmost_ = pid;
  return pid;
}

// The pid is not checked. With an unknown one, frontmost_application_pid still reports it, but the
// calls that need the application find none.
void SimDesktop::set_frontmost_pid(std::optional<std::int32_t> pid) {
  std::lock_guard lock(mutex_);
  frontmost_ = pid;
}

SimDesktop::Application* SimDesktop::frontmost_locked() {
  if (!frontmost_) return nullptr;
  const auto found = apps_.find(*frontmost_);
  return found == apps_.end() ? nullptr : found->second.get();
}

const SimDesktop::Application* SimDesktop::frontmost_locked() const {
  // The cast only reuses the lookup, which changes nothing.
  return const_cast<SimDesktop*>(this)->frontmost_locked();
}

void SimDesktop::set_field(std::string_view marked) {
  auto parsed = parse_sim_field(marked);
  std::lock_guard lock(mutex_);
  Application* app = frontmost_locked();
  // A mistake in the test itself ends the process instead of leaving a field that later checks
  // would misread. If both things are wrong, the parse error is the one logged.
  if (!parsed || app == nullptr) {
    log_line(parsed ? "set_field: no application is frontmost" : "set_field: " + parsed.error());
    std::abort();
  }
  app->field = std::move(*parsed);
}

std::string SimDesktop::field() const { return format_sim_field(field_state()); }

SimField SimDesktop::field_state() const {
  std::lock_guard lock(mutex_);
  const Application* app = frontmost_locked();
  // Without a frontmost application the result looks like an empty field, so a test cannot tell
  // the two apart here.
  return app == nullptr ? SimField{} : app->field;
}

void SimDesktop::set_field_frame(ScreenRect frame) {
  std::lock_guard lock(mutex_);
  if (Application* app = frontmost_locked()) app->frame = frame;
}

void SimDesktop::set_text_bounds(ScreenRect bounds) {
  std::lock_guard lock(mutex_);
  if (Application* app = frontmost_locked()) app->bounds_override = bounds;
}

void SimDesktop::set_copy_delay(Duration delay) {
  std::lock_guard lock(mutex_);
  if (Application* app = frontmost_locked()) app->copy_delay = delay;
}

void SimDesktop::snap_selections_to_units(bool snap) {
  std::lock_guard lock(mutex_);
  if (Application* app = frontmost_locked()) app->snaps_selections = snap;
}

int SimDesktop::manual_accessibility_requests(std::int32_t pid) const {
  std::lock_guard lock(mutex_);
  const auto found = apps_.find(pid);
  return found == apps_.end() ? 0 : found->second->manual_requests;
}

std::optional<float> SimDesktop::last_messaging_timeout(std::int32_t pid) const {
  std::lock_guard lock(mutex_);
  const auto found = apps_.find(pid);
  return found == apps_.end() ? std::nullopt : found->second->last_timeout;
}

// ---- Clipboard

void SimDesktop::settle_locked() {
  const TimePoint now = clock_.now();
  std::erase_if(pending_copies_, [&](PendingCopy& copy) {
    if (copy.due > now) return false;
    write_clipboard_locked(std::move(copy.text));
    return true;
  });
}

void SimDesktop::write_clipboard_locked(std::string text) {
  clipboard_kind_ = ClipboardKind::Text;
  clipboard_text_ = std::move(text);
  // Counts writes and not differences: writing the same text again raises it too.
  ++change_count_;
}

std::expected<std::string, std::string> SimDesktop::clipboard_text() {
  std::lock_guard lock(mutex_);
  settle_locked();
  switch (clipboard_kind_) {
    case ClipboardKind::Text:
      // Text of exactly the limit still passes. The size is in bytes of UTF-8, in which a Thai
      // letter takes three.
      if (clipboard_text_.size() > kMaxClipboardTextBytes) {
        return std::unexpected(std::string("the clipboard's text is too large"));
      }
      return clipboard_text_;
    case ClipboardKind::Empty:
      return std::unexpected(std::string("the clipboard is empty"));
    case ClipboardKind::Other:
      break;
  }
  return std::unexpected(std::string("the clipboard holds no text"));
}

std::expected<void, std::string> SimDesktop::set_clipboard_text(std::string_view text) {
  std::lock_guard lock(mutex_);
  settle_locked();
  // A refused write leaves the text and the change count untouched, apart from copies that were
  // already due.
  if (clipboard_write_error_) return std::unexpected(*clipboard_write_error_);
  write_clipboard_locked(std::string(text));
  return {};
}

std::optional<std::int64_t> SimDesktop::clipboard_change_count() {
  std::lock_guard lock(mutex_);
  settle_locked();
  // The count goes on rising while it is hidden, so changes made meanwhile show once it is
  // available again.
  if (!change_count_available_) return std::nullopt;
  return change_count_;
}

// Stands for a copy made elsewhere on the desktop, so the error set by fail_clipboard_writes does
// not apply to it.
void SimDesktop::copy_to_clipboard(std::string_view text) {
  std::lock_guard lock(mutex_);
  settle_locked();
  write_clipboard_locked(std::string(text));
}

void SimDesktop::copy_non_text_to_clipboard() {
  std::lock_guard lock(mutex_);
  settle_locked();
  clipboard_kind_ = ClipboardKind::Other;
  clipboard_text_.clear();
  ++change_count_;
}

std::optional<std::string> SimDesktop::clipboard() const {
  std::lock_guard lock(mutex_);
  // Even this const reader lets due copies land, so a test sees the same clipboard as the program
  // would at that moment.
  const_cast<SimDesktop*>(this)->settle_locked();
  if (clipboard_kind_ != ClipboardKind::Text) return std::nullopt;
  return clipboard_text_;
}

void SimDesktop::set_change_count_available(bool available) {
  std::lock_guard lock(mutex_);
  change_count_available_ = available;
}

void SimDesktop::fail_clipboard_writes(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  clipboard_write_error_ = std::move(error);
}

// ---- Input sources

std::vector<std::string> SimDesktop::enabled_input_source_ids() {
  std::lock_guard lock(mutex_);
  return input_sources_;
}

bool SimDesktop::select_input_source(std::string_view id) {
  std::lock_guard lock(mutex_);
  // Only a listed source can be selected; otherwise the earlier choice stays.
  if (std::find(input_sources_.begin(), input_sources_.end(), id) == input_sources_.end()) return false;
  selected_input_source_ = std::string(id);
  return true;
}

void SimDesktop::set_input_sources(std::vector<std::string> ids) {
  std::lock_guard lock(mutex_);
  // The selected source is not touched, so it may name one that is no longer in the list.
  input_sources_ = std::move(ids);
}

std::optional<std::string> SimDesktop::selected_input_source() const {
  std::lock_guard lock(mutex_);
  return selected_input_source_;
}

// ---- What the shell opens

std::expected<void, std::string> SimDesktop::open_accessibility_settings_pane() {
  return std::unexpected(std::string(kNoSettingsPaneReason));
}

// The simulated desktop has no applications folder.
// The program's own window shows the options, and the shortcuts are
// grabbed by the shell.
bool SimDesktop::show_candidates(const std::vector<std::u16string>& options) {
  std::lock_guard lock(mutex_);
  // False tells the caller that nothing was drawn, and any options shown before are kept.
  if (!draws_candidates_) return false;
  shown_candidates_ = options;
  return true;
}

void SimDesktop::hide_candidates() {
  std::lock_guard lock(mutex_);
  // No value means hidden, which differs from an empty list of options being shown.
  shown_candidates_.reset();
}

bool SimDesktop::shortcuts_through_tap() {
  std::lock_guard lock(mutex_);
  return shortcuts_through_tap_;
}

void SimDesktop::set_draws_candidates(bool draws) {
  std::lock_guard lock(mutex_);
  draws_candidates_ = draws;
}

std::optional<std::vector<std::u16string>> SimDesktop::shown_candidates() const {
  std::lock_guard lock(mutex_);
  return shown_candidates_;
}

void SimDesktop::set_shortcuts_through_tap(bool through_tap) {
  std::lock_guard lock(mutex_);
  shortcuts_through_tap_ = through_tap;
}

bool SimDesktop::posted_keys_keep_modifiers() {
  std::lock_guard lock(mutex_);
  return posted_keys_keep_modifiers_;
}

void SimDesktop::set_posted_keys_keep_modifiers(bool keep) {
  std::lock_guard lock(mutex_);
  posted_keys_keep_modifiers_ = keep;
}

bool SimDesktop::input_method_reaches_more() {
  std::lock_guard lock(mutex_);
  // Follows the same flag that makes text_around_caret and replace_text_around_caret refuse.
  return text_unchangeable_;
}

void SimDesktop::lose_posted_text(bool lose) {
  std::lock_guard lock(mutex_);
  lose_posted_text_ = lose;
}

void SimDesktop::set_selection_hidden(bool hidden) {
  std::lock_guard lock(mutex_);
  // While set, text_around_caret fails, and a replacement that expects no selection ends in
  // SelectionUnknown.
  selection_hidden_ = hidden;
}

void SimDesktop::set_text_unchangeable(bool unchangeable) {
  std::lock_guard lock(mutex_);
  text_unchangeable_ = unchangeable;
}

bool SimDesktop::ollama_app_installed() { return false; }

std::expected<void, std::string> SimDesktop::open_ollama_app() {
  return std::unexpected(std::string("No such file or directory (os error 2)"));
}

}  // namespace quillora
