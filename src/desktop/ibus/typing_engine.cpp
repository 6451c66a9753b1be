#include "desktop/ibus/typing_engine.h"

#include <algorithm>
#include <condition_variable>
#include <utility>

#include "base/text.h"
#include "corrector/layout.h"
#include "desktop/input_source_ids.h"
#include "desktop/key_places.h"
#include "desktop/x11/key_codes.h"

namespace quillora::ibus {
namespace {

// X modifier masks as the daemon passes them; it adds the virtual Super and
// Meta bits beside the real ones.
constexpr std::uint32_t kShiftMask = 1U << 0;
constexpr std::uint32_t kLockMask = 1U << 1;
constexpr std::uint32_t kControlMask = 1U << 2;
constexpr std::uint32_t kMod1Mask = 1U << 3;
constexpr std::uint32_t kMod4Mask = 1U << 6;
constexpr std::uint32_t kSuperMask = 1U << 26;
constexpr std::uint32_t kMetaMask = 1U << 28;

constexpr std::uint64_t kShortcutFlags = kFlagControl | kFlagOption | kFlagCommand;
// The keys of a field kept for the taps until the accessibility bus says
// whether it is a password field: more than a fast typist types meanwhile.
constexpr std::size_t kUnseenEventsKept = 256;

std::uint64_t flags_of_state(std::uint32_t state) {
  std::uint64_t flags = 0;
  if ((state & kShiftMask) != 0) flags |= kFlagShift;
  if ((state & kLockMask) != 0) flags |= kFlagCapsLock;
  if ((state & kControlMask) != 0) flags |= kFlagControl;
  if ((state & (kMod1Mask | kMetaMask)) != 0) flags |= kFlagOption;
  if ((state & (kMod4Mask | kSuperMask)) != 0) flags |= kFlagCommand;
  return flags;
}

std::uint32_t state_of_flags(std::uint64_t flags) {
  std::uint32_t state = 0;
  if ((flags & kFlagShift) != 0) state |= kShiftMask;
  if ((flags & kFlagCapsLock) != 0) state |= kLockMask;
  if ((flags & kFlagControl) != 0) state |= kControlMask;
  if ((flags & kFlagOption) != 0) state |= kMod1Mask;
  if ((flags & kFlagCommand) != 0) state |= kMod4Mask | kSuperMask;
  return state;
}

// The state a key carries is the one before it: a modifier key's own change
// comes on top.
std::uint64_t flags_after_modifier(std::uint32_t keysym, bool release, std::uint64_t flags) {
  std::uint64_t flag = 0;
  switch (keysym) {
    case 0xFFE1:  // Shift_L
    case 0xFFE2:  // Shift_R
      flag = kFlagShift;
      break;
    case 0xFFE3:  // Control_L
    case 0xFFE4:  // Control_R
      flag = kFlagControl;
      break;
    case 0xFFE7:  // Meta_L
    case 0xFFE8:  // Meta_R
    case 0xFFE9:  // Alt_L
    case 0xFFEA:  // Alt_R
      flag = kFlagOption;
      break;
    case 0xFFEB:  // Super_L
    case 0xFFEC:  // Super_R
      flag = kFlagCommand;
      break;
    case 0xFFE5:  // Caps_Lock: toggled by the press, kept by the release
      return release ? flags : flags ^ kFlagCapsLock;
    default:
      return flags;
  }
  return release ? flags & ~flag : flags | flag;
}

bool is_release(const EngineKey& key) { return (key.state & kReleaseMask) != 0; }

// The keysyms of a keyboard map's group switch (XKB's ISO_*_Group).
constexpr std::uint32_t kNextGroup = 0xFE08;
constexpr std::uint32_t kPrevGroup = 0xFE0A;
constexpr std::uint32_t kFirstGroup = 0xFE0C;
constexpr std::uint32_t kLastGroup = 0xFE0E;
// The Thai keysyms (Thai_kokai to Thai_lekkao).
constexpr std::uint32_t kFirstThaiKeysym = 0x0DA1;
constexpr std::uint32_t kLastThaiKeysym = 0x0DF9;

bool is_thai_keysym(std::uint32_t keysym) { return keysym >= kFirstThaiKeysym && keysym <= kLastThaiKeysym; }

// The group of the keyboard map a key of the main block came in, where its
// keysym tells: a Latin letter or a Thai character.
std::optional<EngineMode> group_of(const EngineKey& key) {
  if (key_place_of_input_code(static_cast<int>(key.keycode)) == nullptr) return std::nullopt;
  if (is_thai_keysym(key.keyval)) return EngineMode::Thai;
  const std::uint32_t lower = key.keyval | 0x20;
  if (lower >= 'a' && lower <= 'z') return EngineMode::Us;
  return std::nullopt;
}

// A press that reaches the application and may change its text.
bool changes_text(const EngineKey& key) { return !is_release(key) && !x11::is_modifier_keysym(key.keyval); }

bool secure(FieldPurpose purpose) { return purpose == FieldPurpose::Password || purpose == FieldPurpose::Pin; }

std::u32string code_points_of(std::u16string_view units) { return to_code_points(from_utf16(units)); }

// A toolkit's input method module names its client "<module>:<program>",
// one program with one toolkit; a client without a program's name may relay
// many programs of different toolkits (a compositor for its Wayland
// clients), and what one of them showed says nothing of the others.
bool names_one_program(std::string_view client) {
  const std::size_t colon = client.find(':');
  return colon != std::string_view::npos && colon > 0 && colon + 1 < client.size();
}

EngineKey backspace(bool release) {
  return EngineKey{.keyval = *x11::keysym_of_key(keys::kDelete),
                   .keycode = *x11::evdev_code_of_key(keys::kDelete),
                   .state = release ? kReleaseMask : 0};
}

// What a caller of a replacement waits on. Answered once; a request
// dropped unrun (the engine stopped) answers Unavailable.
struct ReplaceWait {
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<ReplaceOutcome> outcome;
  std::atomic<bool> abandoned{false};

  void answer(ReplaceOutcome value) {
    {
      std::lock_guard lock(mutex);
      if (outcome) return;
      outcome = value;
    }
    answered.notify_all();
  }
};

class ReplyOnce {
 public:
  explicit ReplyOnce(std::shared_ptr<ReplaceWait> wait) : wait_(std::move(wait)) {}
  ~ReplyOnce() { wait_->answer(ReplaceOutcome::Unavailable); }
  ReplyOnce(const ReplyOnce&) = delete;
  ReplyOnce& operator=(const ReplyOnce&) = delete;
  void operator()(ReplaceOutcome outcome) const { wait_->answer(outcome); }

 private:
  std::shared_ptr<ReplaceWait> wait_;
};

// The mode of one of the engine's input sources; none for any other id.
std::optional<bool> thai_mode_of(std::string_view input_source) {
  if (input_source != kThaiInputSourceId && input_source != kUsInputSourceId) return std::nullopt;
  return input_source == kThaiInputSourceId;
}

// Whether the text before the caret is `kept` followed by `then`: all of
// `kept` where it is short, else its last TypingEngine::kVerifiedContext
// characters.
bool shows_before(std::u32string_view before, std::u32string_view kept, std::u32string_view then = {}) {
  const std::size_t context = std::min(kept.size(), TypingEngine::kVerifiedContext);
  if (!before.ends_with(then)) return false;
  before.remove_suffix(then.size());
  return context == kept.size() ? before == kept : before.ends_with(kept.substr(kept.size() - context));
}

}  // namespace

TypingEngine::TypingEngine(EngineActions& actions, PasswordCheck& password_check)
    : actions_(actions), password_check_(password_check) {}

TypingEngine::~TypingEngine() = default;

// ---- Keys

bool TypingEngine::on_key(const EngineKey& key) {
  follow_users_switch(key);
  const bool release = is_release(key);
  // Its application may have joined the bus since.
  if (focused_ && !element_kind_ && !password_asked_ && !release) ask_whether_password();
  const bool modifier = x11::is_modifier_keysym(key.keyval);
  std::uint64_t flags = flags_of_state(key.state);
  if (modifier) flags = flags_after_modifier(key.keyval, release, flags);
  flags_ = flags;
  const std::optional<std::u32string> engine_text = modifier ? std::nullopt : typed_by_engine(key);
  InputEvent event{.type = modifier  ? InputEventType::FlagsChanged
                           : release ? InputEventType::KeyUp
                                     : InputEventType::KeyDown,
                   .key_code = modifier ? std::uint16_t{0} : x11::key_of_evdev_code(key.keycode),
                   .flags = flags,
                   .text = {}};
  if (engine_text) {
    event.text = to_utf16(to_utf8(*engine_text));
  } else if (!modifier) {
    event.text = to_utf16(x11::keysym_text(key.keyval));
  }
  const bool dropped = deliver(event);

  if (release) {
    if (std::erase(eaten_presses_, key.keycode) > 0) return true;
  } else {
    std::erase(eaten_presses_, key.keycode);
  }
  if (dropped || (engine_text && !release)) {
    if (!release) eaten_presses_.push_back(key.keycode);
    if (!dropped) {
      send(Output{.kind = Output::Kind::Commit, .text = *engine_text, .key = key, .after = {}, .typed_by_user = true});
    }
    return true;
  }
  if (holding()) {
    // Passed on after what came before it, in its place.
    send(Output{.kind = Output::Kind::Forward, .text = {}, .key = key, .after = {}, .typed_by_user = true});
    return true;
  }
  // The application gets the key back from its toolkit a moment later: a
  // commit sent meanwhile would land before it.
  if (changes_text(key)) hold_commits();
  note_key(key);
  publish();
  return false;
}

void TypingEngine::follow_users_switch(const EngineKey& key) {
  if (is_release(key)) return;
  const EngineMode mode = thai_ ? EngineMode::Thai : EngineMode::Us;
  switch (key.keyval) {
    case kNextGroup:
    case kPrevGroup:
      // Two layouts: either way is the other one. The map's own group
      // changes with it, and is learnt again from the next letter.
      relearn_group_ = true;
      return set_mode(mode == EngineMode::Thai ? EngineMode::Us : EngineMode::Thai);
    case kFirstGroup:
    case kLastGroup:
      relearn_group_ = true;
      return set_mode(key.keyval == kFirstGroup ? EngineMode::Us : EngineMode::Thai);
    default:
      break;
  }
  const std::optional<EngineMode> group = group_of(key);
  if (!group) return;
  // The first letter ever: a map in its Thai group is the user's Thai.
  const bool changed = keyboard_group_ ? *keyboard_group_ != *group : *group == EngineMode::Thai;
  if (changed && !relearn_group_) set_mode(*group);
  keyboard_group_ = group;
  relearn_group_ = false;
}

void TypingEngine::set_mode(EngineMode mode) {
  thai_ = mode == EngineMode::Thai;
  actions_.show_mode(mode);
}

// Space too: the characters typed go through commits, which land in their
// order, while a key passed on lands later than a commit sent after it. Only
// the keys of the main block: the keypad types its digits in either layout.
std::optional<std::u32string> TypingEngine::typed_by_engine(const EngineKey& key) const {
  if (key_place_of_input_code(static_cast<int>(key.keycode)) == nullptr) return std::nullopt;
  if ((flags_of_state(key.state) & kShortcutFlags) != 0) return std::nullopt;
  if (!thai_) {
    // US over the Thai group of the keyboard map: the US key's character.
    if (!is_thai_keysym(key.keyval)) return std::nullopt;
    return to_code_points(map_th_to_en(x11::keysym_text(key.keyval)));
  }
  if (key.keyval < 0x20 || key.keyval >= 0x7F) return std::nullopt;
  return to_code_points(map_en_to_th(std::string(1, static_cast<char>(key.keyval))));
}

bool TypingEngine::deliver(const InputEvent& event, bool held) {
  // A click tells nothing typed: it reaches every tap that asks for it.
  const bool click = event.type == InputEventType::LeftMouseDown;
  // The keys of a password field reach no tap, as on every desktop. Those
  // typed before the accessibility bus could tell reach them once it has
  // told it is none: else the taps would see a word without its start.
  if (!click && field_secure()) {
    if (!known_secure()) {
      if (unseen_events_.size() < kUnseenEventsKept) unseen_events_.push_back(event);
      else unseen_overflowed_ = true;
    }
    return false;
  }
  // Nor, as on X11, any tap that keeps or counts them where the text is not
  // seen.
  const bool readable = click || field_text_readable();
  std::vector<std::shared_ptr<TapSlot>> serving;
  {
    std::lock_guard lock(taps_mutex_);
    std::erase_if(taps_, [](const std::weak_ptr<TapSlot>& weak) { return weak.expired(); });
    for (const auto& weak : taps_) {
      auto slot = weak.lock();
      if (!slot || !slot->serves(event)) continue;
      if (readable || (slot->mask & kTapUnreadableFields) != 0) serving.push_back(std::move(slot));
    }
  }
  // Every tap sees the key, as each has its own listener on X11.
  bool dropped = false;
  for (const auto& slot : serving) dropped = slot->drops(event, held) || dropped;
  return dropped;
}

bool TypingEngine::holding() const { return running_ || !requests_.empty() || !outputs_.empty() || keys_wait_; }

void TypingEngine::send(Output output) {
  if (running_ || !requests_.empty()) {
    held_.push_back(std::move(output));
    return;
  }
  outputs_.push_back(std::move(output));
  pump();
}

void TypingEngine::pump() {
  for (;;) {
    if (!outputs_.empty()) {
      // The forwarded keys first; the timer of the last one pumps again.
      if (outputs_.front().kind == Output::Kind::Commit && (commits_wait_ || unechoed_commit_)) break;
      // Through the X input method protocol, the commits first.
      if (outputs_.front().kind == Output::Kind::Forward && keys_wait_) break;
      Output output = std::move(outputs_.front());
      outputs_.pop_front();
      // Commits that waited for the application's text go as one.
      while (output.kind == Output::Kind::Commit && client_ == kGnomeShellClient && !output.after && !outputs_.empty() &&
             outputs_.front().kind == Output::Kind::Commit) {
        output.text += outputs_.front().text;
        output.after = std::move(outputs_.front().after);
        outputs_.pop_front();
      }
      emit(output);
      continue;
    }
    // A replacement deletes and commits: not before forwarded keys arrived.
    // Nor right after a key whose effect the engine cannot tell (Enter, an
    // arrow): the application's text would not show whether it arrived.
    if (running_ || requests_.empty() || recent_forward_ || unechoed_commit_ || (commits_wait_ && record_.empty())) {
      break;
    }
    start_next_replacement();
  }
  publish();
}

void TypingEngine::emit(Output& output) {
  if (output.kind == Output::Kind::Commit) {
    actions_.commit_text(output.text);
    note_commit(output.text);
    if (client_ == kXimClient) hold_keys();
  } else {
    actions_.forward_key(output.key);
    if (changes_text(output.key)) {
      note_key(output.key);
      recent_forward_ = true;
      hold_commits();
    }
  }
  if (output.after) output.after();
}

void TypingEngine::hold_commits() {
  commits_wait_ = true;
  const std::uint64_t generation = ++key_generation_;
  actions_.run_later(kCommitAfterForwardedKeys, [this, generation] {
    if (generation != key_generation_) return;
    commits_wait_ = recent_forward_ = false;
    pump();
  });
}

void TypingEngine::hold_keys() {
  keys_wait_ = true;
  const std::uint64_t generation = ++commit_generation_;
  actions_.run_later(kKeyAfterXimCommit, [this, generation] {
    if (generation != commit_generation_) return;
    keys_wait_ = false;
    pump();
  });
}

void TypingEngine::note_key(const EngineKey& key) {
  if (!changes_text(key)) return;
  fresh_ = false;
  // What is typed into a password field is kept nowhere (and shown to no
  // one while the field may be one).
  if (known_secure()) {
    record_.clear();
    return;
  }
  if (key.keyval == *x11::keysym_of_key(keys::kDelete)) {
    if (!record_.empty()) record_.pop_back();
    return;
  }
  const std::u32string text = to_code_points(x11::keysym_text(key.keyval));
  // Anything but a character typed may move the caret or change the text
  // some other way: what comes before the caret is no longer known.
  if ((flags_of_state(key.state) & kShortcutFlags) == 0 && text.size() == 1 && !is_control_or_format(text[0])) {
    record_ += text;
  } else {
    record_.clear();
  }
}

void TypingEngine::note_commit(std::u32string_view text) {
  fresh_ = false;
  if (client_ == kGnomeShellClient && !text.empty()) {
    unechoed_commit_ = std::u32string(text);
    const std::uint64_t generation = ++echo_generation_;
    actions_.run_later(kCommitEchoPatience, [this, generation] {
      if (generation != echo_generation_) return;
      unechoed_commit_.reset();
      pump();
    });
  }
  if (known_secure()) {
    record_.clear();
  } else {
    record_ += text;
  }
}

// ---- Posted keys

bool TypingEngine::post_key_event(const KeyEvent& event) {
  if (event.text.empty() && !x11::keysym_of_key(x11::as_linux_shortcut({event.key_code, event.flags}).key_code)) {
    return false;
  }
  // A text is committed to the focused field: with none it would be lost.
  if (!event.text.empty() && !focused_field()) return false;
  return actions_.post([this, event] { post_on_engine_thread(event); });
}

void TypingEngine::post_on_engine_thread(const KeyEvent& event) {
  const InputEvent seen{.type = event.down ? InputEventType::KeyDown : InputEventType::KeyUp,
                        .key_code = event.key_code,
                        .flags = event.flags,
                        .text = event.text};
  if (deliver(seen)) return;
  if (!event.text.empty()) {
    if (event.down) {
      send(Output{.kind = Output::Kind::Commit,
                  .text = code_points_of(event.text),
                  .key = {},
                  .after = {},
                  .typed_by_user = false});
    }
    return;
  }
  const x11::PostedKey posted = x11::as_linux_shortcut({event.key_code, event.flags});
  const EngineKey key{.keyval = *x11::keysym_of_key(posted.key_code),
                      .keycode = *x11::evdev_code_of_key(posted.key_code),
                      .state = state_of_flags(posted.flags) | (event.down ? 0 : kReleaseMask)};
  send(Output{.kind = Output::Kind::Forward, .text = {}, .key = key, .after = {}, .typed_by_user = false});
}

// ---- Replacing the text before the caret

ReplaceOutcome TypingEngine::replace_text_around_caret(const TextAroundCaret& expected,
                                                       std::u16string_view replacement, std::string_view select_after,
                                                       bool none_selected_seen) {
  auto wait = std::make_shared<ReplaceWait>();
  Request request{.expected = Expected{.before = code_points_of(expected.before),
                                       .selected = code_points_of(expected.selected),
                                       .after = code_points_of(expected.after)},
                  .replacement = code_points_of(replacement),
                  .done = [reply = std::make_shared<ReplyOnce>(wait)](ReplaceOutcome outcome) { (*reply)(outcome); },
                  .none_selected_seen = none_selected_seen,
                  .wanted = [wait] { return !wait->abandoned; },
                  .thai_after = thai_mode_of(select_after)};
  const bool posted = actions_.post([this, request = std::move(request)] {
    requests_.push_back(request);
    pump();
  });
  if (!posted) return ReplaceOutcome::Unavailable;
  std::unique_lock lock(wait->mutex);
  if (!wait->answered.wait_for(lock, kReplaceLimit, [&] { return wait->outcome.has_value(); })) {
    wait->abandoned = true;
    return ReplaceOutcome::Unavailable;
  }
  return *wait->outcome;
}

void TypingEngine::replace_around_caret(Expected expected, std::u32string replacement,
                                        std::function<void(ReplaceOutcome)> done, std::string_view select_after) {
  requests_.push_back(Request{.expected = std::move(expected),
                              .replacement = std::move(replacement),
                              .done = std::move(done),
                              .wanted = {},
                              .thai_after = thai_mode_of(select_after)});
  pump();
}

void TypingEngine::replace_before_caret(std::u32string expected, std::u32string replacement,
                                        std::function<void(ReplaceOutcome)> done, std::string_view select_after) {
  replace_around_caret(Expected{.before = std::move(expected), .selected = {}, .after = {}}, std::move(replacement),
                       std::move(done), select_after);
}

struct TypingEngine::TextRead {
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;

  void answer() {
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    answered.notify_all();
  }
};

void TypingEngine::answer_text_reads() {
  for (const auto& read : text_reads_) read->answer();
  text_reads_.clear();
}

std::optional<TextAroundCaret> TypingEngine::text_around_caret() {
  auto read = std::make_shared<TextRead>();
  const bool posted = actions_.post([this, read] {
    if (!focused_ || !actions_.client_offers_surrounding_text()) return read->answer();
    text_reads_.push_back(read);
    actions_.request_surrounding_text();
    actions_.run_later(kTextPatience, [this, read] {
      std::erase(text_reads_, read);
      read->answer();
    });
  });
  if (posted) {
    std::unique_lock lock(read->mutex);
    (void)read->answered.wait_for(lock, kReplaceLimit, [&] { return read->done; });
  }
  std::lock_guard lock(field_mutex_);
  if (!field_ || !field_->readable || !field_->reported) return std::nullopt;
  const std::u32string_view text(field_->text);
  const std::size_t start = std::min(field_->cursor, field_->anchor);
  const std::size_t end = std::max(field_->cursor, field_->anchor);
  return TextAroundCaret{.before = to_utf16(to_utf8(text.substr(0, start))),
                         .selected = to_utf16(to_utf8(text.substr(start, end - start))),
                         .after = to_utf16(to_utf8(text.substr(end)))};
}

void TypingEngine::start_next_replacement() {
  Request request = std::move(requests_.front());
  requests_.pop_front();
  if (request.wanted && !request.wanted()) {
    request.done(ReplaceOutcome::Unavailable);
    return;
  }
  running_.emplace();
  running_->id = next_request_id_++;
  running_->request = std::move(request);
  if (!active_ || !focused_) return finish(ReplaceOutcome::Unavailable);
  if (actions_.client_offers_surrounding_text()) {
    if (fresh_ && surrounding_ && shows_every_change(*surrounding_)) return check_and_replace();
    actions_.request_surrounding_text();
    arm_timeout(Phase::AwaitText, ReplaceOutcome::Unavailable);
    return;
  }
  // The application does not tell its text: what the engine saw typed into
  // the field stands for it, and BackSpaces delete, as the user's would,
  // where the commit cannot overtake them.
  const Expected& around = running_->request.expected;
  if (!forwarded_keys_first_ || !around.selected.empty() || !around.after.empty() ||
      !record_.ends_with(around.before)) {
    return finish(ReplaceOutcome::Unavailable);
  }
  const std::u32string& expected = around.before;
  running_->phase = Phase::Typing;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    outputs_.push_back(Output{.kind = Output::Kind::Forward, .text = {}, .key = backspace(false), .after = {},
                              .typed_by_user = false});
    outputs_.push_back(Output{.kind = Output::Kind::Forward, .text = {}, .key = backspace(true), .after = {},
                              .typed_by_user = false});
  }
  outputs_.push_back(Output{.kind = Output::Kind::Commit,
                            .text = running_->request.replacement,
                            .key = {},
                            .after = [this, id = running_->id] {
                              if (running_ && running_->id == id) finish(ReplaceOutcome::Replaced);
                            },
                            .typed_by_user = false});
}

bool TypingEngine::shows_every_change(const SurroundingText& text) const {
  const std::u32string_view before =
      std::u32string_view(text.text).substr(0, std::min<std::size_t>(text.cursor, text.text.size()));
  if (before.ends_with(record_)) return true;
  // The application may hold less than was typed: it sends only the caret's
  // line, or it changed its text itself (cleared a message it sent).
  return before.empty() ? record_.ends_with(U'\n') : std::u32string_view(record_).ends_with(before);
}

void TypingEngine::on_text_while_replacing() {
  // A text whose offsets could not be read is none: the next may be.
  const SurroundingText& now = surrounding_ ? *surrounding_ : SurroundingText{};
  switch (running_->phase) {
    case Phase::AwaitText:
      if (surrounding_ && shows_every_change(now)) return check_and_replace();
      break;
    case Phase::Verify:
      if (surrounding_ && now.cursor == now.anchor && now.cursor <= now.text.size()) {
        const Running& run = *running_;
        const std::u32string_view planned(run.planned_on);
        const std::u32string_view before = std::u32string_view(now.text).substr(0, now.cursor);
        const bool before_fits = shows_before(before, planned.substr(0, run.start), run.replacement);
        if (before_fits && std::u32string_view(now.text)
                               .substr(now.cursor)
                               .starts_with(planned.substr(run.start + run.delete_total, kVerifiedContext))) {
          return finish(ReplaceOutcome::Replaced);
        }
        if (!before_fits && before.ends_with(run.replacement)) running_->delete_refuted = true;
      }
      break;
    case Phase::Probe:
      if (surrounding_) on_text_while_probing(now);
      if (!running_ || running_->phase != Phase::Probe) return;
      break;
    case Phase::Typing:
      return;
  }
  // A client may send nothing more unless asked.
  actions_.run_later(kAskAgain, [this, id = running_->id, phase = running_->phase] {
    if (running_ && running_->id == id && running_->phase == phase) actions_.request_surrounding_text();
  });
}

// Where the expected text starts in the client's text, when it stands
// around the caret with the expected selection.
std::optional<std::size_t> TypingEngine::expected_start(const SurroundingText& text, const Expected& expected) {
  const std::u32string_view all(text.text);
  const std::size_t start = std::min(text.cursor, text.anchor);
  const std::size_t end = std::max(text.cursor, text.anchor);
  if (end > all.size()) return std::nullopt;
  const std::u32string whole = expected.before + expected.selected + expected.after;
  const auto fits_from = [&](std::size_t skipped) -> std::optional<std::size_t> {
    if (start < skipped || all.substr(start - skipped, whole.size()) != whole) return std::nullopt;
    return start - skipped;
  };
  if (start != end) {
    if (all.substr(start, end - start) != expected.selected) return std::nullopt;
    return fits_from(expected.before.size());
  }
  if (expected.selected.empty()) return fits_from(expected.before.size());
  // The caret at the selection's end, or at its start.
  const std::optional<std::size_t> at_end = fits_from(expected.before.size() + expected.selected.size());
  const std::optional<std::size_t> at_start = fits_from(expected.before.size());
  if (at_end.has_value() == at_start.has_value()) return std::nullopt;
  return at_end ? at_end : at_start;
}

void TypingEngine::check_and_replace() {
  const SurroundingText& text = *surrounding_;
  const Expected& expected = running_->request.expected;
  const std::optional<std::size_t> from = expected_start(text, expected);
  if (!from) return finish(ReplaceOutcome::TextMoved);
  const std::u32string_view all(text.text);
  const std::size_t n = expected.before.size() + expected.selected.size() + expected.after.size();
  // The part of the replaced text before the caret, which the record ends with.
  const std::size_t before_caret = text.cursor - *from;
  // The commit deletes any selection first. One the client does not report
  // is not there only after characters typed right before the caret: a key
  // that moves the caret, a click (it resets the input method) or a new
  // focus clears the record.
  const std::u32string_view typed_over = all.substr(*from, before_caret);
  if (expected.selected.empty() && !reports_selection_ && !running_->request.none_selected_seen &&
      (typed_over.empty() || !expected.after.empty() || !record_.ends_with(typed_over))) {
    return finish(ReplaceOutcome::SelectionUnknown);
  }
  // An application deletes whole characters: a range that starts inside
  // one (a word typed in the wrong layout may start with a Thai vowel mark,
  // which joins the space before it) is widened to its start, and the
  // replacement puts that part back.
  std::size_t start = *from;
  while (start > 0 && start < all.size() && continues_grapheme_cluster(all[start])) --start;
  const std::u32string replacement = std::u32string(all.substr(start, *from - start)) + running_->request.replacement;
  const std::size_t widened_by = *from - start;
  running_->planned_on = text.text;
  running_->caret = text.cursor;
  running_->start = start;
  running_->delete_before = before_caret + widened_by;
  running_->delete_total = n + widened_by;
  running_->replacement = replacement;
  if (surrounding_units_ == TextUnits::CodePoints) return delete_and_commit(TextUnits::CodePoints, 0);
  if (delete_units_) return delete_and_commit(*delete_units_, 0);
  const std::u32string_view range = all.substr(start, running_->delete_total);
  if (to_utf8(range).size() == range.size()) return delete_and_commit(TextUnits::Bytes, 0);  // alike either way
  if (!send_probe()) finish(ReplaceOutcome::Unavailable);
}

// The last characters before the caret whose bytes are more than their
// count, but no more than the range holds before the caret: read as bytes
// the delete takes them, read as characters as many characters as their
// bytes. Both stay inside the range, and the text read back tells which.
bool TypingEngine::send_probe() {
  Running& run = *running_;
  const std::u32string_view before_caret =
      std::u32string_view(run.planned_on).substr(run.start, run.delete_before);
  for (std::size_t count = 1; count <= before_caret.size(); ++count) {
    const std::size_t bytes = to_utf8(before_caret.substr(before_caret.size() - count)).size();
    if (bytes > run.delete_before) return false;
    if (bytes == count) continue;
    run.probe_as_bytes = count;
    run.probe_as_characters = bytes;
    actions_.delete_surrounding_text(-static_cast<std::int32_t>(bytes), static_cast<std::uint32_t>(bytes));
    run.phase = Phase::Probe;
    actions_.request_surrounding_text();
    // An application too slow to show it is taken to read bytes, as its
    // offsets count.
    actions_.run_later(kVerifyPatience, [this, id = run.id] {
      if (running_ && running_->id == id && running_->phase == Phase::Probe) {
        delete_and_commit(TextUnits::Bytes, running_->probe_as_bytes);
      }
    });
    return true;
  }
  return false;
}

void TypingEngine::on_text_while_probing(const SurroundingText& now) {
  if (now.cursor != now.anchor || now.cursor > now.text.size()) return;
  Running& run = *running_;
  const std::u32string_view before = std::u32string_view(now.text).substr(0, now.cursor);
  const std::u32string_view after = std::u32string_view(now.text).substr(now.cursor);
  if (!after.starts_with(std::u32string_view(run.planned_on).substr(run.caret, kVerifiedContext))) return;
  const auto shows_taken = [&](std::size_t taken) {
    return shows_before(before, std::u32string_view(run.planned_on).substr(0, run.caret - taken));
  };
  if (shows_taken(run.probe_as_bytes)) {
    delete_units_ = TextUnits::Bytes;
    return delete_and_commit(TextUnits::Bytes, run.probe_as_bytes);
  }
  if (shows_taken(run.probe_as_characters)) {
    delete_units_ = TextUnits::CodePoints;
    return delete_and_commit(TextUnits::CodePoints, run.probe_as_characters);
  }
  // Else a text sent before the client took the delete; the next shows it.
}

void TypingEngine::delete_and_commit(TextUnits units, std::size_t taken) {
  Running& run = *running_;
  const std::u32string_view all(run.planned_on);
  // What is left of the range, on each side of the caret.
  const std::u32string_view before_caret = all.substr(run.start, run.delete_before - taken);
  const std::u32string_view after_caret = all.substr(run.caret, run.delete_total - run.delete_before);
  if (!before_caret.empty() || !after_caret.empty()) {
    run.deleted_in_bytes = units == TextUnits::Bytes;
    const auto count = [&](std::u32string_view part) {
      return static_cast<std::uint32_t>(run.deleted_in_bytes ? to_utf8(part).size() : part.size());
    };
    actions_.delete_surrounding_text(-static_cast<std::int32_t>(count(before_caret)),
                                     count(before_caret) + count(after_caret));
  }
  actions_.commit_text(run.replacement);
  record_.resize(record_.size() > run.delete_before ? record_.size() - run.delete_before : 0);
  note_commit(run.replacement);
  run.phase = Phase::Verify;
  actions_.request_surrounding_text();
  // Text the application sent before it took the change may come first:
  // only the time-out tells that it did not take it.
  arm_timeout(Phase::Verify, ReplaceOutcome::Failed);
}

void TypingEngine::arm_timeout(Phase phase, ReplaceOutcome outcome) {
  const std::chrono::milliseconds patience = phase == Phase::Verify ? kVerifyPatience : kTextPatience;
  actions_.run_later(patience, [this, id = running_->id, phase, outcome] {
    if (!running_ || running_->id != id || running_->phase != phase) return;
    // Only a text that shows the commit beside other text than expected
    // refutes the units: a slow application's silence does not.
    if (phase == Phase::Verify && running_->deleted_in_bytes && running_->delete_refuted) distrust_bytes();
    finish(outcome);
  });
}

// The text read back did not confirm the client's units: no more deletes in
// bytes for it.
void TypingEngine::distrust_bytes() {
  units_.reset();
  if (client_.empty()) return;
  client_units_.erase(client_);
  bytes_refuted_.push_back(client_);
}

void TypingEngine::finish(ReplaceOutcome outcome) {
  if (!running_) return;
  Request request = std::move(running_->request);
  running_.reset();
  if (outcome == ReplaceOutcome::Replaced && request.thai_after) retype_held_keys(*request.thai_after);
  for (Output& output : held_) outputs_.push_back(std::move(output));
  held_.clear();
  request.done(outcome);
  pump();
}

// The keys held were typed after the replaced word, which asks for the new
// mode: each press is typed as it would have been in it. A press now
// committed takes its release with it; a press now passed on gets its
// release at once, as the engine ate the user's.
void TypingEngine::retype_held_keys(bool thai) {
  set_mode(thai ? EngineMode::Thai : EngineMode::Us);
  std::deque<Output> retyped;
  std::vector<std::uint32_t> committed;  // presses whose next release is eaten
  for (Output& output : held_) {
    if (!output.typed_by_user) {
      retyped.push_back(std::move(output));
      continue;
    }
    const EngineKey key = output.key;
    if (is_release(key)) {
      if (std::erase(committed, key.keycode) == 0) retyped.push_back(std::move(output));
      continue;
    }
    std::erase(committed, key.keycode);
    std::erase(eaten_presses_, key.keycode);
    if (std::optional<std::u32string> text = typed_by_engine(key)) {
      committed.push_back(key.keycode);
      retyped.push_back(Output{.kind = Output::Kind::Commit, .text = std::move(*text), .key = key, .after = {},
                               .typed_by_user = true});
      continue;
    }
    retyped.push_back(Output{.kind = Output::Kind::Forward, .text = {}, .key = key, .after = {}, .typed_by_user = true});
    if (output.kind == Output::Kind::Commit) {
      EngineKey release = key;
      release.state |= kReleaseMask;
      retyped.push_back(Output{.kind = Output::Kind::Forward, .text = {}, .key = release, .after = {},
                               .typed_by_user = true});
      eaten_presses_.push_back(key.keycode);
    }
  }
  // Releases still to come of presses now committed.
  for (const std::uint32_t keycode : committed) eaten_presses_.push_back(keycode);
  held_ = std::move(retyped);
}

void TypingEngine::abandon_replacement() {
  if (!running_) return;
  switch (running_->phase) {
    case Phase::AwaitText:
      finish(ReplaceOutcome::Unavailable);
      return;
    case Phase::Probe:
    case Phase::Verify:
      finish(ReplaceOutcome::Failed);
      return;
    case Phase::Typing:
      // The BackSpaces are on their way: the commit must follow them.
      return;
  }
}

// ---- The field

void TypingEngine::on_focus_in(std::string_view client) {
  withdraw_candidates();
  abandon_replacement();
  focused_ = true;
  forwarded_keys_first_ = !client.empty() && client != kXimClient;
  unechoed_commit_.reset();
  ++echo_generation_;
  forget_field();
  client_ = client;
  reports_selection_ = names_one_program(client_) && selection_clients_.contains(client_);
  units_.reset();
  if (const auto known = client_units_.find(client_); known != client_units_.end()) units_ = known->second;
  element_kind_.reset();
  ++focus_generation_;
  asks_left_ = kAsksAfterFocus;
  ask_whether_password();
  publish();
}

void TypingEngine::ask_whether_password() {
  password_asked_ = true;
  if (asks_left_ > 0) --asks_left_;
  password_check_.ask([this, generation = focus_generation_](std::optional<ElementKind> kind) {
    (void)actions_.post([this, generation, kind] {
      if (generation != focus_generation_) return;
      password_asked_ = false;
      element_kind_ = kind;
      // Where the bus cannot tell, nothing typed meanwhile is kept.
      if (kind == ElementKind::PasswordField || (!kind && asks_left_ == 0)) record_.clear();
      release_unseen_events();
      publish();
      // The focus may not have reached the field on the bus yet when it was
      // asked (a window that just opened): asked again a little later, a
      // few times, and then at keys.
      if (kind || asks_left_ == 0) return;
      actions_.run_later(kAskAgainAfterFocus, [this, generation] {
        if (generation == focus_generation_ && !element_kind_ && !password_asked_) ask_whether_password();
      });
    });
  });
}

void TypingEngine::on_focus_out() {
  withdraw_candidates();
  abandon_replacement();
  focused_ = false;
  forget_field();
  // Keys that come before the next field's focus are that field's (GNOME
  // Shell may pass on the first key before it tells the focus).
  unseen_events_.clear();
  unseen_overflowed_ = false;
  purpose_ = FieldPurpose::Other;
  element_kind_.reset();
  password_asked_ = false;
  ++focus_generation_;
  publish();
  answer_text_reads();
}

void TypingEngine::forget_field() {
  // The engine serves every application: what it knew belongs to the last.
  surrounding_.reset();
  delete_units_.reset();
  reports_selection_ = false;
  fresh_ = false;
  record_.clear();
  caret_.reset();
}

void TypingEngine::on_reset() {
  record_.clear();
  fresh_ = false;
  publish();
}

void TypingEngine::on_surrounding_text(std::string_view utf8, std::uint32_t cursor, std::uint32_t anchor) {
  const OffsetsFit fit = offsets_fit(utf8, cursor, anchor);
  std::optional<TextUnits> units = units_of(fit);
  std::optional<SurroundingText> text;
  // While a first delete runs, the text is read as the replacement read it.
  if (!units && fit == OffsetsFit::Ambiguous && running_ && running_->phase == Phase::Probe) units = surrounding_units_;
  if (units) {
    text = window_around_caret(utf8, cursor, anchor, *units, kTextReach);
  } else if (fit == OffsetsFit::Ambiguous && !record_.empty()) {
    // Read both ways, only the reading that ends with what the user typed
    // can be the client's.
    auto ends_with_record = [&](const std::optional<SurroundingText>& reading) {
      return reading && reading->cursor <= reading->text.size() &&
             std::u32string_view(reading->text).substr(0, reading->cursor).ends_with(record_);
    };
    auto as_code_points = window_around_caret(utf8, cursor, anchor, TextUnits::CodePoints, kTextReach);
    auto as_bytes = bytes_refuted() ? std::nullopt : window_around_caret(utf8, cursor, anchor, TextUnits::Bytes, kTextReach);
    const bool code_points_fit = ends_with_record(as_code_points);
    if (code_points_fit != ends_with_record(as_bytes)) {
      units = code_points_fit ? TextUnits::CodePoints : TextUnits::Bytes;
      text = code_points_fit ? std::move(as_code_points) : std::move(as_bytes);
    }
  }
  // A text whose offsets cannot be read is none: nothing is replaced by it.
  surrounding_ = std::move(text);
  if (units) surrounding_units_ = *units;
  fresh_ = surrounding_.has_value();
  if (surrounding_ && surrounding_->cursor != surrounding_->anchor) {
    reports_selection_ = true;
    if (names_one_program(client_)) selection_clients_.insert(client_);
  }
  if (running_) on_text_while_replacing();
  if (unechoed_commit_ && surrounding_ &&
      std::u32string_view(surrounding_->text)
          .substr(0, std::min<std::size_t>(surrounding_->cursor, surrounding_->text.size()))
          .ends_with(*unechoed_commit_)) {
    unechoed_commit_.reset();
    ++echo_generation_;
    return pump();
  }
  publish();
  if (surrounding_ && shows_every_change(*surrounding_)) answer_text_reads();
}

// mutter 43 (GNOME 43, Debian 12), relaying its Wayland clients' text to the
// daemon, hands the cursor and the anchor over in UTF-8 bytes as its
// clients count them, and passes the delete's length on as it is, which GTK
// 3 reads as bytes and GTK 4 as characters: "สวัสดีคยบ " (10 characters, 28
// bytes) arrived with the cursor at 28, and in gedit deleting 9 took 9
// bytes, 3 Thai characters. A client is taken to count bytes only where
// its offsets fit nothing else (past the last character, on a character's
// start as bytes); after that its offsets are read in bytes, and a field's
// first delete tells how it reads a delete's length (check_and_replace),
// until a replacement's text read back shows otherwise. Offsets that fit
// either at different places (non-ASCII text before them) are read as the
// client's texts showed before, else the way that shows what the user typed
// before the caret, else not at all. ASCII text reads alike either way.
std::optional<TextUnits> TypingEngine::units_of(OffsetsFit fit) {
  auto learn = [&](TextUnits units) {
    units_ = units;
    if (!client_.empty()) client_units_[client_] = units;
  };
  switch (fit) {
    case OffsetsFit::CodePoints:
      learn(TextUnits::CodePoints);
      return TextUnits::CodePoints;
    case OffsetsFit::Bytes:
      if (bytes_refuted()) return std::nullopt;
      learn(TextUnits::Bytes);
      return TextUnits::Bytes;
    case OffsetsFit::Alike:
      return TextUnits::CodePoints;
    case OffsetsFit::Ambiguous:
      return units_;
    case OffsetsFit::None:
      return std::nullopt;
  }
  return std::nullopt;
}

bool TypingEngine::bytes_refuted() const {
  return std::ranges::find(bytes_refuted_, client_) != bytes_refuted_.end();
}

// Unknown is taken for a password field.
bool TypingEngine::field_secure() const { return known_secure() || !element_kind_; }

bool TypingEngine::known_secure() const { return secure(purpose_) || element_kind_ == ElementKind::PasswordField; }

void TypingEngine::release_unseen_events() {
  if (field_secure() && !element_kind_ && asks_left_ > 0) return;  // asked again
  std::vector<InputEvent> unseen = std::exchange(unseen_events_, {});
  const bool overflowed = std::exchange(unseen_overflowed_, false);
  if (field_secure()) return;
  // Too much typed to keep: the taps start afresh, as after a click.
  if (overflowed) unseen = {InputEvent{.type = InputEventType::LeftMouseDown, .key_code = 0, .flags = 0, .text = {}}};
  // They reached the application long ago: no tap may act on one as a key
  // it takes away (a shortcut, an accept).
  for (const InputEvent& event : unseen) (void)deliver(event, /*held=*/false);
}

// A terminal's text the engine never gets, though the desktop relaying its
// keys (GNOME Shell) offers it. A client that stops offering its text after
// the first key (Chromium) still types into what the accessibility bus
// names an ordinary text field, neither a password field nor a terminal:
// where its keys land in their order, the engine works on what it saw typed.
bool TypingEngine::field_text_readable() {
  if (element_kind_ == ElementKind::Terminal) return false;
  if (actions_.client_offers_surrounding_text()) return true;
  return element_kind_ == ElementKind::TextField && forwarded_keys_first_;
}

void TypingEngine::on_cursor_location(ScreenRect rect) {
  if (rect == ScreenRect{}) {
    caret_.reset();
  } else {
    caret_ = rect;
  }
  publish();
}

void TypingEngine::on_purpose(FieldPurpose purpose) {
  purpose_ = purpose;
  publish();
}

void TypingEngine::on_candidate_clicked(std::size_t index) {
  // A click on an option picks it as its shortcut does.
  constexpr std::uint16_t kOptionKeys[] = {keys::kDigit1, keys::kDigit2, keys::kDigit3};
  if (index >= std::size(kOptionKeys)) return;
  (void)deliver(InputEvent{.type = InputEventType::KeyDown,
                           .key_code = kOptionKeys[index],
                           .flags = kFlagCommand,
                           .text = std::u16string(1, static_cast<char16_t>(u'1' + index))});
}

void TypingEngine::on_engine_active(bool active) {
  // Picked again after another engine: it starts in its own layout, US, as
  // every engine starts in its own; the desktop's indicator shows it.
  const bool changed = active != active_.exchange(active);
  if (active && changed) set_mode(EngineMode::Us);
  if (!active) {
    withdraw_candidates();
    abandon_replacement();
  }
  if (changed) activity_changes_.changed();
}

void TypingEngine::on_mode_picked(EngineMode mode) { set_mode(mode); }

void TypingEngine::publish() {
  std::optional<Field> field;
  if (focused_) {
    field.emplace();
    field->purpose = purpose_;
    field->caret = caret_;
    field->element = element_kind_;
    field->readable = !field_secure() && field_text_readable();
    if (!field->readable) {
      // Nothing of a password field's text leaves the engine, nor what was
      // typed where the application's text is not seen.
    } else if (surrounding_ && shows_every_change(*surrounding_)) {
      const auto size = static_cast<std::uint32_t>(surrounding_->text.size());
      field->text = surrounding_->text;
      field->cursor = std::min(surrounding_->cursor, size);
      field->anchor = std::min(surrounding_->anchor, size);
      field->reported = true;
      field->reports_selection = reports_selection_;
    } else {
      field->text = record_;
      field->cursor = field->anchor = static_cast<std::uint32_t>(record_.size());
    }
  }
  std::lock_guard lock(field_mutex_);
  field_ = std::move(field);
}

std::optional<TypingEngine::Field> TypingEngine::focused_field() const {
  std::lock_guard lock(field_mutex_);
  return field_;
}

// ---- Taps

std::unique_ptr<EventTap> TypingEngine::create_event_tap(std::uint64_t event_mask, TapCallback callback) {
  auto slot = std::make_shared<TapSlot>();
  slot->mask = event_mask;
  slot->callback = std::move(callback);
  std::lock_guard lock(taps_mutex_);
  taps_.push_back(slot);
  return make_slot_tap(std::move(slot));
}

std::shared_ptr<TapRunLoop> TypingEngine::attach_to_run_loop(EventTap& tap) {
  std::shared_ptr<TapSlot> slot = slot_of(tap);
  if (!slot) return nullptr;
  return attach_slot_to_loop(std::move(slot));
}

// ---- Candidates, input sources, state

bool TypingEngine::show_candidates(const std::vector<std::u16string>& options, bool own_window_placeable) {
  if (own_window_placeable) {
    std::lock_guard lock(field_mutex_);
    if (field_ && field_->caret) return false;
  }
  std::vector<std::u32string> shown;
  for (const std::u16string& option : options) shown.push_back(code_points_of(option));
  return actions_.post([this, shown = std::move(shown)] {
    if (!focused_) {
      // The field it was for lost the focus meanwhile: the offer goes too.
      candidates_shown_ = true;
      return withdraw_candidates();
    }
    actions_.show_candidates(shown, 0);
    candidates_shown_ = true;
  });
}

void TypingEngine::hide_candidates() {
  (void)actions_.post([this] {
    candidates_shown_ = false;
    actions_.hide_candidates();
  });
}

void TypingEngine::withdraw_candidates() {
  if (!std::exchange(candidates_shown_, false)) return;
  actions_.hide_candidates();
  (void)deliver(InputEvent{.type = InputEventType::LeftMouseDown, .key_code = 0, .flags = 0, .text = {}});
}

std::vector<std::string> TypingEngine::enabled_input_source_ids() const {
  return {std::string(kUsInputSourceId), std::string(kThaiInputSourceId)};
}

bool TypingEngine::select_input_source(std::string_view id) {
  if (id != kUsInputSourceId && id != kThaiInputSourceId) return false;
  const EngineMode mode = id == kThaiInputSourceId ? EngineMode::Thai : EngineMode::Us;
  return actions_.post([this, mode] { set_mode(mode); });
}

std::string TypingEngine::input_source() const {
  return std::string(thai_ ? kThaiInputSourceId : kUsInputSourceId);
}

bool TypingEngine::active() const { return active_; }

std::uint64_t TypingEngine::modifier_flags() const { return flags_; }

}  // namespace quillora::ibus
