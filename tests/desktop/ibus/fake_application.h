// The focused application and the daemon as the engine's actions reach
// them, on virtual time the test advances: one text field that takes the
// engine's commits, deletes and forwarded keys, and the user's keys the
// engine lets through. Like a real client it sends its text around the caret
// after every key and every commit, `update_delay` later (or, reporting
// late, only when asked); keys passed on or
// forwarded reach the field `forward_delay` after the engine let them go
// while a commit lands at once (so a commit sent right after them overtakes
// them, as measured).
// The test's thread plays the engine thread: run_posted() runs what other
// threads posted. It also plays the accessibility bus, which answers at once
// whether the focused field is a password field (posted to the engine).
#pragma once

#include <linux/input-event-codes.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/text.h"
#include "desktop/ibus/engine_link.h"
#include "desktop/ibus/password_check.h"

namespace quillora::ibus::testing {

using std::chrono::milliseconds;

inline constexpr std::uint32_t kShift = 1;
inline constexpr std::uint32_t kControl = 4;
inline constexpr std::uint32_t kAlt = 8;
inline constexpr std::uint32_t kSuper = 0x40;
inline constexpr std::uint32_t kBackSpace = 0xFF08;
inline constexpr std::uint32_t kReturn = 0xFF0D;
inline constexpr std::uint32_t kTab = 0xFF09;
inline constexpr std::uint32_t kShiftL = 0xFFE1;

// The daemon's name for a GTK application typing through its IBus module.
inline constexpr std::string_view kGtkClient = "gtk3-im:test";

// The press of the US key that types `c` (Shift added for the upper row).
inline EngineKey us_key(char c) {
  static const std::string kLower = "`1234567890-=qwertyuiop[]\\asdfghjkl;'zxcvbnm,./ ";
  static const std::string kUpper = "~!@#$%^&*()_+QWERTYUIOP{}|ASDFGHJKL:\"ZXCVBNM<>? ";
  static const std::uint32_t kCodes[] = {
      KEY_GRAVE, KEY_1, KEY_2,     KEY_3,          KEY_4,         KEY_5,     KEY_6,         KEY_7,
      KEY_8,     KEY_9, KEY_0,     KEY_MINUS,      KEY_EQUAL,     KEY_Q,     KEY_W,         KEY_E,
      KEY_R,     KEY_T, KEY_Y,     KEY_U,          KEY_I,         KEY_O,     KEY_P,         KEY_LEFTBRACE,
      KEY_RIGHTBRACE, KEY_BACKSLASH, KEY_A, KEY_S, KEY_D,         KEY_F,     KEY_G,         KEY_H,
      KEY_J,     KEY_K, KEY_L,     KEY_SEMICOLON,  KEY_APOSTROPHE, KEY_Z,    KEY_X,         KEY_C,
      KEY_V,     KEY_B, KEY_N,     KEY_M,          KEY_COMMA,     KEY_DOT,   KEY_SLASH,     KEY_SPACE};
  const auto lower = kLower.find(c);
  const auto at = lower != std::string::npos ? lower : kUpper.find(c);
  const bool shifted = lower == std::string::npos && c != ' ';
  return EngineKey{.keyval = static_cast<std::uint32_t>(static_cast<unsigned char>(c)),
                   .keycode = at == std::string::npos ? 0 : kCodes[at],
                   .state = shifted ? kShift : 0};
}

// A Thai keysym is its character less 0x60 (Thai_kokai 0xDA1 is U+0E01).
inline constexpr std::uint32_t kThaiKeysymBelowCharacter = 0x60;

// The same key in the Thai group of the keyboard map, which gives it the
// keysym of `thai`.
inline EngineKey in_thai_group(char c, char32_t thai) {
  EngineKey key = us_key(c);
  key.keyval = static_cast<std::uint32_t>(thai) - kThaiKeysymBelowCharacter;
  return key;
}

// The keyboard map's group switch key (XKB's ISO_Next_Group, here on Caps
// Lock).
inline constexpr EngineKey kNextGroupKey{.keyval = 0xFE08, .keycode = KEY_CAPSLOCK, .state = 0};

inline EngineKey released(EngineKey key) {
  key.state |= kReleaseMask;
  return key;
}

class FakeApplication final : public EngineActions, public PasswordCheck {
 public:
  milliseconds update_delay{4};
  milliseconds forward_delay{5};
  bool offers_surrounding_text = true;
  bool applies_delete = true;
  // A client whose reports lag: it sends its text only when asked, and
  // answers with the text as it is, before the keys on their way landed.
  bool reports_late = false;
  // A client that counts its offsets and reads the delete's in UTF-8 bytes,
  // as GNOME 43 relays them.
  bool counts_bytes = false;
  // Of such a client, one that reads the delete's length in characters
  // (GTK 4 through GNOME 43).
  bool deletes_characters = false;
  // A client that tells the input method no selection (GTK 3): it sends
  // the anchor at the cursor whatever is selected.
  bool reports_selection = true;
  // What the accessibility bus says of the focused field; none when it
  // cannot tell.
  std::optional<ElementKind> element = ElementKind::TextField;
  bool bus_answers = true;
  bool deletes_whole_characters = false;
  // Commits land this much later: through the X input method protocol, a
  // key the engine lets go meanwhile overtakes them.
  milliseconds commit_delay{0};

  // The field; `cursor` and `anchor` in code points.
  std::u32string text;
  std::uint32_t cursor = 0;
  std::uint32_t anchor = 0;

  std::vector<std::u32string> commits;
  std::vector<EngineKey> forwarded;
  std::vector<std::pair<std::int32_t, std::uint32_t>> deletes;
  int surrounding_requests = 0;
  std::vector<std::vector<std::u32string>> candidates_shown;
  int candidates_hidden = 0;
  // The modes the engine showed the desktop, in their order.
  std::vector<EngineMode> modes_shown;

  void connect(EngineListener& engine) { engine_ = &engine; }

  void set_text(std::u32string value) {
    text = std::move(value);
    cursor = anchor = static_cast<std::uint32_t>(text.size());
  }

  // The user presses and lets go of a key; true when the engine ate the press.
  bool tap(EngineKey key) {
    const bool eaten = engine_->on_key(key);
    if (!eaten) reach_field_later(key);
    last_release_eaten = engine_->on_key(released(key));
    return eaten;
  }
  bool last_release_eaten = false;
  void type(std::string_view keys) {
    for (const char c : keys) (void)tap(us_key(c));
  }
  // Sends the text around the caret now.
  void send_text() {
    if (offers_surrounding_text) deliver(text, cursor, anchor);
  }

  // ---- Virtual time and the engine thread

  milliseconds now() const { return now_; }
  void advance(milliseconds by) {
    const milliseconds until = now_ + by;
    for (;;) {
      auto next = timers_.begin();
      if (next == timers_.end() || next->first.first > until) break;
      now_ = next->first.first;
      std::function<void()> task = std::move(next->second);
      timers_.erase(next);
      task();
    }
    now_ = until;
  }
  // Runs the tasks other threads posted; the number run.
  std::size_t run_posted() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(posted_mutex_);
      tasks.swap(posted_);
    }
    for (auto& task : tasks) task();
    return tasks.size();
  }
  // Waits (real time, for another thread) until a task was posted.
  bool wait_for_post() {
    std::unique_lock lock(posted_mutex_);
    return post_came_.wait_for(lock, std::chrono::seconds(30), [&] { return !posted_.empty(); });
  }
  // The engine thread ends: what was posted and not run is dropped.
  void stop_engine_thread() {
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(posted_mutex_);
    stopped_ = true;
    dropped.swap(posted_);
  }

  // ---- EngineActions

  void commit_text(std::u32string_view committed) override {
    commits.emplace_back(committed);
    if (commit_delay > milliseconds(0)) {
      return at(now_ + commit_delay, [this, landing = std::u32string(committed)] {
        insert(landing);
        send_text_later();
      });
    }
    insert(committed);
    send_text_later();
  }
  void delete_surrounding_text(std::int32_t offset, std::uint32_t n) override {
    deletes.emplace_back(offset, n);
    if (!applies_delete) return;
    if (counts_bytes && !deletes_characters) return delete_bytes(offset, n);
    auto start = static_cast<std::int64_t>(cursor) + offset;
    if (start < 0 || static_cast<std::size_t>(start + n) > text.size()) return;
    // A browser deletes whole characters: a start inside one moves past it.
    while (deletes_whole_characters && n > 0 && static_cast<std::size_t>(start) < text.size() &&
           continues_grapheme_cluster(text[static_cast<std::size_t>(start)])) {
      ++start;
      --n;
    }
    text.erase(static_cast<std::size_t>(start), n);
    if (cursor > start) cursor = static_cast<std::uint32_t>(std::max<std::int64_t>(start, std::int64_t{cursor} - n));
    anchor = cursor;
  }
  void forward_key(const EngineKey& key) override {
    forwarded.push_back(key);
    if ((key.state & kReleaseMask) == 0) reach_field_later(key);
  }
  bool client_offers_surrounding_text() override { return offers_surrounding_text; }
  // Answered once the keys already on their way reached the field.
  void request_surrounding_text() override {
    ++surrounding_requests;
    if (reports_late) return send_text_later(true);
    at(std::max(now_, keys_land_at_), [this] { send_text_later(); });
  }
  void show_candidates(const std::vector<std::u32string>& options, std::size_t) override {
    candidates_shown.push_back(options);
  }
  void hide_candidates() override { ++candidates_hidden; }
  void show_mode(EngineMode mode) override { modes_shown.push_back(mode); }
  void ask(std::function<void(std::optional<ElementKind>)> answer) override {
    if (bus_answers) answer(element);
  }
  void run_later(std::chrono::milliseconds delay, std::function<void()> task) override {
    at(now_ + delay, std::move(task));
  }
  bool post(std::function<void()> task) override {
    {
      std::lock_guard lock(posted_mutex_);
      if (stopped_) return false;
      posted_.push_back(std::move(task));
    }
    post_came_.notify_all();
    return true;
  }

 private:
  void at(milliseconds when, std::function<void()> task) { timers_.emplace(std::pair{when, next_seq_++}, std::move(task)); }

  // A key the engine passed on or forwarded comes back to the field through
  // the toolkit, after commits sent meanwhile.
  void reach_field_later(const EngineKey& key) {
    keys_land_at_ = now_ + forward_delay;
    at(keys_land_at_, [this, key] {
      apply_key(key);
      send_text_later();
    });
  }

  // The client sends the text as it is now; it reaches the engine later.
  void send_text_later(bool asked = false) {
    if (!offers_surrounding_text || (reports_late && !asked)) return;
    at(now_ + update_delay, [this, sent = text, sent_cursor = cursor, sent_anchor = anchor] {
      deliver(sent, sent_cursor, sent_anchor);
    });
  }

  std::uint32_t client_offset(const std::u32string& of, std::uint32_t offset) const {
    return counts_bytes ? static_cast<std::uint32_t>(to_utf8(std::u32string_view(of).substr(0, offset)).size()) : offset;
  }
  void deliver(const std::u32string& sent, std::uint32_t sent_cursor, std::uint32_t sent_anchor) {
    engine_->on_surrounding_text(to_utf8(sent), client_offset(sent, sent_cursor),
                                 client_offset(sent, reports_selection ? sent_anchor : sent_cursor));
  }
  // Bytes taken wherever they fall: a cut character is damaged.
  void delete_bytes(std::int32_t offset, std::uint32_t n) {
    std::string bytes = to_utf8(text);
    const auto start = static_cast<std::int64_t>(client_offset(text, cursor)) + offset;
    if (start < 0 || static_cast<std::size_t>(start + n) > bytes.size()) return;
    const std::string before = bytes.substr(0, static_cast<std::size_t>(start));
    bytes.erase(static_cast<std::size_t>(start), n);
    text = to_code_points(sanitize_utf8(bytes));
    cursor = anchor = static_cast<std::uint32_t>(to_code_points(sanitize_utf8(before)).size());
  }

  void insert(std::u32string_view inserted) {
    const auto from = std::min(cursor, anchor);
    text.replace(from, std::max(cursor, anchor) - from, inserted);
    cursor = anchor = static_cast<std::uint32_t>(from + inserted.size());
  }

  // What the field does with a key that reaches it.
  void apply_key(const EngineKey& key) {
    if ((key.state & kReleaseMask) != 0 || (key.state & (kControl | kAlt | kSuper)) != 0) return;
    if (key.keyval == kBackSpace) {
      if (cursor != anchor) {
        insert(U"");
      } else if (cursor > 0) {
        text.erase(--cursor, 1);
        anchor = cursor;
      }
    } else if (key.keyval == kReturn) {
      insert(U"\n");
    } else if (key.keyval >= 0x20 && key.keyval < 0x7F) {
      insert(std::u32string(1, static_cast<char32_t>(key.keyval)));
    } else if (key.keyval >= 0x0DA1 && key.keyval <= 0x0DF9) {
      insert(std::u32string(1, static_cast<char32_t>(key.keyval + kThaiKeysymBelowCharacter)));
    }
  }

  EngineListener* engine_ = nullptr;
  milliseconds now_{0};
  milliseconds keys_land_at_{0};
  std::uint64_t next_seq_ = 0;
  std::map<std::pair<milliseconds, std::uint64_t>, std::function<void()>> timers_;
  std::mutex posted_mutex_;
  std::condition_variable post_came_;
  std::deque<std::function<void()>> posted_;
  bool stopped_ = false;
};

}  // namespace quillora::ibus::testing
