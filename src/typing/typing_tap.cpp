/*
 * Input events enter through the tap's callback, which wakes the watchdog and branches by event
 * type. A key press is first tried as the acceptance of an offer; otherwise it edits the word
 * buffer or ends the word. A press that gets that far takes a new EVENT_SEQ number, which its
 * follow-up work carries so that work for an older key can be told apart. The tap thread
 * alternates between installing and serving, while the watchdog or the callback may end a tap
 * early. Whoever exchanges the shared tap pointer for null owns the teardown.
 */
#include "typing/typing_tap.h"

#include <algorithm>
#include <thread>

#include "app/app.h"
#include "base/diag.h"
#include "base/text.h"
#include "typing/suggestion_state.h"
#include "typing/typing_flags.h"

namespace quillora {
namespace {

constexpr std::uint64_t kShiftControlOption = kFlagShift | kFlagControl | kFlagOption;
constexpr std::uint64_t kAnyModifier = kShiftControlOption | kFlagCommand;
constexpr std::uint64_t kControlOptionCommand = kFlagControl | kFlagOption | kFlagCommand;
// A key's text is read up to this many UTF-16 units.
constexpr std::size_t kKeyTextUnits = 8;

std::optional<std::size_t> option_index(std::uint16_t key_code) {
  switch (key_code) {
    case keys::kDigit1:
      return 0;
    case keys::kDigit2:
      return 1;
    case keys::kDigit3:
      return 2;
    default:
      return std::nullopt;
  }
}

// Leaves state_.tap alone: the caller must already have exchanged that pointer for null, or hold a
// tap nobody else knows, as probe does.
void take_down(EventTap& tap) {
  tap.set_enabled(false);
  tap.invalidate();
}

}  // namespace

TypingTap::TypingTap(App& app, FollowUpWork& work)
    : app_(app), desktop_(app.desktop()), state_(app), follow_ups_(app, work) {}

bool TypingTap::probe() {
  // A tap that watches nothing: only whether this process may make taps.
  std::unique_ptr<EventTap> probe = desktop_.create_event_tap(0, [](const InputEvent&) { return TapAnswer::Pass; });
  if (!probe) return false;
  take_down(*probe);
  return true;
}

TypingTap::Install TypingTap::install() {
  std::shared_ptr<EventTap> tap =
      desktop_.create_event_tap(kTypingTapMask, [this](const InputEvent& event) { return on_event(event); });
  if (!tap) return Install::NoPermission;
  std::shared_ptr<TapRunLoop> loop = desktop_.attach_to_run_loop(*tap);
  if (!loop) {
    tap->invalidate();
    return Install::NoRunLoop;
  }
  // The loop is published before the tap, because the watchdog takes the tap first and then looks
  // up the loop to stop. In the other order it could stop the loop of an earlier tap.
  run_loop_.store(loop);
  state_.tap.store(tap);
  // Needs the tap stored above, since set_accept_keys looks it up there. Doing it before enabling
  // means a suggestion already on offer can be accepted with the first key the tap sees.
  set_accept_keys(state_, snapshot_suggestion_state().has_value());
  tap->set_enabled(true);
  log_line(std::string("Auto Space event tap started (probe ok: ") + (probe() ? "true" : "false") + ")");
  return Install::Installed;
}

void TypingTap::serve() {
  if (std::shared_ptr<TapRunLoop> loop = run_loop_.load()) loop->run();
  // The exchange gives null when the permission path stopped the loop, because that path has
  // already taken the tap down.
  if (std::shared_ptr<EventTap> tap = state_.tap.exchange(nullptr)) take_down(*tap);
}

void TypingTap::run() {
  TrustChanges* changes = desktop_.trust_changes();
  int retries = 0;  // none before the first tap: nothing was lost yet
  for (;;) {
    bool wait_logged = false;
    // Read before the attempt, so a change that lands while install is failing already counts as
    // past `seen` and is not slept through.
    std::uint64_t seen = changes ? changes->count() : 0;
    Install installed = install();
    while (installed == Install::NoPermission) {
      if (!std::exchange(wait_logged, true)) {
        log_line("Waiting for Accessibility permission to start Auto Space event tap...");
      }
      // Where the desktop tells of a change, nothing is asked until then.
      if (changes && retries == 0) {
        changes->wait_past(seen);
        seen = changes->count();
      } else {
        // After a loss this polls 30 times at 2 s, about a minute, before relying on the desktop's
        // notice. Where the desktop gives none, the count stays at 0 and the polling goes on.
        retries = std::max(retries - 1, 0);
        app_.clock().sleep_for(kTapRetryInterval);
      }
      installed = install();
    }
    if (installed == Install::NoRunLoop) return;
    serve();
    retries = kTapRetriesAfterLoss;
  }
}

void TypingTap::check_permission() {
  if (!state_.tap.load()) return;
  if (probe()) return;
  take_down_after_permission_lost();
}

// Reading and clearing are one step, so an event that arrives in between is kept for the next
// call.
bool TypingTap::take_events_seen() { return events_seen_.exchange(false); }

void TypingTap::wait_for_events() {
  std::unique_lock lock(events_mutex_);
  // The predicate itself takes the flag, so a spurious wake-up goes back to waiting and an event
  // seen before the call returns at once.
  events_came_.wait(lock, [this] { return take_events_seen(); });
}

void TypingTap::run_watchdog() {
  for (;;) {
    wait_for_events();
    check_permission();
    app_.clock().sleep_for(kTapRetryInterval);
  }
}

void TypingTap::take_down_after_permission_lost() {
  // Only the one whose exchange got the tap takes it down.
  std::shared_ptr<EventTap> tap = state_.tap.exchange(nullptr);
  if (!tap) return;
  take_down(*tap);
  // Makes loop->run() in serve return; run then begins a new round of installing.
  if (std::shared_ptr<TapRunLoop> loop = run_loop_.load()) loop->stop();
  state_.clear_typing_buffers();
  log_line("Accessibility permission removed: stopped Auto Space event tap");
}

TapAnswer TypingTap::on_event(const InputEvent& event) {
  // Only the first event since the last take pays for the lock and the wake-up; the following ones
  // cost a single atomic exchange.
  if (!events_seen_.exchange(true)) {
    // Under the lock, so a watchdog about to wait cannot miss it.
    { std::lock_guard lock(events_mutex_); }
    events_came_.notify_one();
  }
  switch (event.type) {
    case InputEventType::TapDisabledByTimeout:
    case InputEventType::TapDisabledByUserInput:
      on_tap_disabled();
      return TapAnswer::Pass;
    case InputEventType::LeftMouseDown:
    case InputEventType::RightMouseDown:
      on_click();
      return TapAnswer::Pass;
    case InputEventType::KeyDown:
      return on_key_down(event);
    default:
      return TapAnswer::Pass;
  }
}

void TypingTap::on_tap_disabled() {
  std::shared_ptr<EventTap> tap = state_.tap.load();
  if (!tap) return;
  // A tap can be disabled for being slow or because the permission went. Making a second tap tells
  // the two apart: success means this one only has to be switched on again.
  if (probe()) {
    tap->set_enabled(true);
    log_line("Re-enabled Auto Space event tap");
    return;
  }
  take_down_after_permission_lost();
}

void TypingTap::on_click() {
  // With word prediction off a click changes nothing: a pause fix already
  // waiting still finds its word.
  if (!GHOST_TEXT_ENABLED().load()) return;
  // The new number outdates jobs started for earlier keys. fetch_add returns the old value, so
  // with the counter at 41 this click is 42.
  const std::uint64_t seq = EVENT_SEQ().fetch_add(1) + 1;
  state_.clear_typing_buffers();
  follow_ups_.spawn_hide_suggestion(seq);
}

// Everything up to the claim of FIX_IN_PROGRESS only reads, so a false return leaves the key to be
// handled as an ordinary press.
bool TypingTap::accept_suggestion(const InputEvent& event, bool prediction) {
  // A key the desktop lets through anyway accepts nothing: the text would
  // come with the key beside it.
  if (!prediction || !event.droppable) return false;
  const std::optional<std::size_t> index = option_index(event.key_code);
  // Cmd must be the only one of the four modifiers held: Cmd+2 asks for index 1, while Cmd+Shift+2
  // or a plain 2 fails here and, not being Tab, accepts nothing.
  const bool option_key = index && (event.flags & kFlagCommand) != 0 && (event.flags & kShiftControlOption) == 0;
  if (!option_key && event.key_code != keys::kTab) return false;

  const std::uint64_t seq_now = EVENT_SEQ().load();
  const std::optional<SuggestionState> offer = snapshot_suggestion_state();
  std::optional<std::string> text;
  if (option_key) {
    text = pick_suggestion_option(offer, *index, seq_now);
  } else if ((event.flags & kAnyModifier) == 0 && offer && offer->seq == seq_now) {
    text = offer->insert;
  }
  if (!text) return false;
  bool expected = false;
  // A replacement may have started since on_key_down read the flag; the exchange lets just one of
  // them have it.
  if (!FIX_IN_PROGRESS().compare_exchange_strong(expected, true)) return false;

  // Moving both counters outdates jobs queued under the old numbers, and a second Tab no longer
  // matches this offer's seq.
  FIX_GENERATION().fetch_add(1);
  EVENT_SEQ().fetch_add(1);
  // The typed part and the accepted part enter the recent text as one word: a buffer of "hel" and
  // a text of "lo" give "hello".
  const std::string word = state_.take_word_buffer();
  (void)state_.push_recent_text(word + *text);
  // That thread hides the pill, types the text and releases the flag.
  follow_ups_.spawn_ghost_insert_thread(std::move(*text));
  return true;
}

TapAnswer TypingTap::on_key_down(const InputEvent& event) {
  const bool auto_space_on = AUTO_FIX_ON_SPACE().load();
  const bool prediction_on = GHOST_TEXT_ENABLED().load();
  if (!auto_space_on && !prediction_on) {
    state_.clear_typing_buffers();
    return TapAnswer::Pass;
  }
  // The program's own keys arrive here while a flow that posts them holds
  // the flag. The user's keys typed while a replacement runs count, but
  // start no work: the text they land in is the replacement's until it ends.
  const bool fixing = FIX_IN_PROGRESS().load();
  if (fixing && FLOW_POSTS_KEYS().load(std::memory_order_acquire)) return TapAnswer::Pass;
  // From here the `_on` values say what the user enabled and govern bookkeeping, while
  // `auto_space` and `prediction` are also false during a replacement and govern new work.
  const bool auto_space = auto_space_on && !fixing;
  const bool prediction = prediction_on && !fixing;
  // Must come before this key takes its number, because the offer is compared with the number of
  // the key before it.
  if (accept_suggestion(event, prediction)) return TapAnswer::Drop;

  const std::uint64_t seq = EVENT_SEQ().fetch_add(1) + 1;
  const auto end_word = [&] {
    state_.clear_typing_buffers();
    if (prediction) follow_ups_.spawn_hide_suggestion(seq);
    return TapAnswer::Pass;
  };
  // Shift alone is typing: shifted characters go on below.
  if ((event.flags & kControlOptionCommand) != 0) return end_word();
  switch (event.key_code) {
    case keys::kReturn:
    case keys::kTab:
    case keys::kEscape:
    case keys::kLeft:
    case keys::kRight:
    case keys::kDown:
    case keys::kUp:
      return end_word();
    // Deleting edits the word instead of ending it: "cat" becomes "ca", and completions are sought
    // for that.
    case keys::kDelete: {
      std::string word = state_.pop_word_buffer_char();
      if (prediction) follow_ups_.spawn_ghost_job(seq, std::move(word));
      return TapAnswer::Pass;
    }
    default:
      break;
  }
  // Tests prediction_on so that the buffers are cleared even while a replacement runs.
  if (prediction_on && is_navigation_key(event.key_code)) return end_word();

  if (event.key_code == keys::kSpace) {
    std::string word = state_.take_word_buffer();
    std::string previous = state_.push_recent_text(word);
    if (prediction) follow_ups_.spawn_hide_suggestion(seq);
    if (prediction_on) follow_ups_.spawn_record_typed_word(word);
    if (prediction) follow_ups_.spawn_ghost_text_task(seq);
    // A one-character word is not worth a fix: "a" starts none, "ab" does. The word is moved only
    // here, after its last other use.
    if (auto_space && code_point_count(word) >= 2) {
      follow_ups_.spawn_auto_fix_task(std::move(word), std::move(previous), seq);
    }
    return TapAnswer::Pass;
  }

  if (!fixing) follow_ups_.ollama_keep_warm(/*require_local=*/!auto_space_on);
  const std::u16string_view units = std::u16string_view(event.text).substr(0, kKeyTextUnits);
  // A key without text leaves the word as it is, but it has taken a new number, so an offer still
  // showing could no longer be accepted and is hidden.
  if (units.empty()) {
    if (prediction) follow_ups_.spawn_hide_suggestion(seq);
    return TapAnswer::Pass;
  }
  const std::string text = from_utf16(units);
  TapState::Appended appended = state_.append_typed_chars(text, prediction);
  if (auto_space && appended.count >= 2) follow_ups_.spawn_pause_fix_task();
  if (prediction) {
    follow_ups_.spawn_ghost_job(seq, std::move(appended.copy).value_or(""));
    if (ends_with_letter(text)) follow_ups_.spawn_ghost_text_task(seq);
  }
  return TapAnswer::Pass;
}

// Without a tap this does nothing; install calls it again for the next one. The keys are named by
// code alone, so a plain 1 is droppable too, and accept_suggestion decides by the modifiers.
void set_accept_keys(TapState& state, bool on_offer) {
  std::shared_ptr<EventTap> tap = state.tap.load();
  if (!tap) return;
  if (on_offer) {
    tap->set_droppable_keys({keys::kTab, keys::kDigit1, keys::kDigit2, keys::kDigit3});
  } else {
    tap->set_droppable_keys({});
  }
}

void auto_space_tap_thread(App& app, FollowUpWork& work) {
  // Lives for the process: others reach its state through TAP_STATE.
  auto* tap = new TypingTap(app, work);
  // The release store pairs with the acquire load in current_word_snapshot, so a reader that sees
  // the pointer sees a fully built state.
  TAP_STATE().store(&tap->state(), std::memory_order_release);
  (void)app.runtime().start_detached_thread([tap] { tap->run_watchdog(); });
  tap->run();
}

}  // namespace quillora
