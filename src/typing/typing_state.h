// The state the typing flows share across threads: the word being typed and
// the recent text (TapState), and the process-wide flags and counters by
// which the flows exclude one another and recognise stale work.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quillora {

class App;
class EventTap;

// The word buffer is emptied, not trimmed, when it would grow past this.
inline constexpr std::size_t kWordBufferLimit = 64;
// The recent text keeps its last this many characters.
inline constexpr std::size_t kRecentTextLimit = 40;

// One per process, made by the typing tap's thread. Texts are UTF-8; the
// limits count characters (code points). Each operation takes only its own
// buffer's lock; whoever needs both takes the word first, then the recent
// text, never both at once.
class TapState {
 public:
  explicit TapState(App& app) : app_(app) {}
  TapState(const TapState&) = delete;
  TapState& operator=(const TapState&) = delete;

  App& app() const { return app_; }

  struct Appended {
    // Characters in the word buffer afterwards.
    std::size_t count = 0;
    // The buffer afterwards, when a copy was asked for.
    std::optional<std::string> copy;
  };
  // Adds the printable characters of text (from U+0020, outside
  // U+007F..U+009F); a buffer that then holds more than the limit is emptied.
  Appended append_typed_chars(std::string_view text, bool want_copy);
  // Removes the last character; gives the buffer afterwards.
  std::string pop_word_buffer_char();
  // Gives the buffer and leaves it empty.
  std::string take_word_buffer();
  // Copies, for work that looks at the word or the text before it later.
  std::string copy_word_buffer();
  std::string copy_recent_text();
  // Empties the buffer when it holds exactly `word`, not when the user has
  // typed on since it was copied.
  void clear_word_if_unchanged(std::string_view word);
  // Replaces the buffer with what `rewrite` makes of it.
  void rewrite_word_buffer(const std::function<std::string(std::string_view)>& rewrite);
  // Adds text and one space, keeping the last characters up to the limit;
  // gives the recent text as it was before.
  std::string push_recent_text(std::string_view text);
  // Empties the word buffer, then the recent text.
  void clear_typing_buffers();

  // The installed tap, null while none is. Whoever takes the tap down first
  // exchanges this with null; only the one that got the tap disables it.
  // Shared, so the callback, the watchdog and the tap thread each hold it
  // while they use it and it is released only after the last of them.
  std::atomic<std::shared_ptr<EventTap>> tap;

 private:
  App& app_;
  std::mutex word_mutex_;
  std::u32string word_;
  std::mutex recent_mutex_;
  std::u32string recent_;
};

// Set once by the tap thread, with release order; null before, and work
// that needs it is skipped.
std::atomic<TapState*>& TAP_STATE();

// Held by the one flow that sends keystrokes or pastes at a time.
std::atomic<bool>& FIX_IN_PROGRESS();
// False while the flow holding FIX_IN_PROGRESS changes the text through the
// desktop's replacement alone: the keys the tap sees meanwhile are then the
// user's, not the flow's own.
std::atomic<bool>& FLOW_POSTS_KEYS();
// Key-downs the tap handled (and accepted suggestions, and clicks while word
// prediction is on); delayed work acts only while it is unchanged.
std::atomic<std::uint64_t>& EVENT_SEQ();
// Fixes started; suggestion work shows nothing once it moved.
std::atomic<std::uint64_t>& FIX_GENERATION();
// Auto Space runs with a verdict still in flight; no phrase while not 0.
std::atomic<std::int64_t>& AUTO_FIX_IN_FLIGHT();

// FIX_IN_PROGRESS for one flow: taken by compare-and-swap and released when
// the guard ends, whichever way the flow ends, also when the task holding it
// is dropped before it ran.
class FixInProgressGuard {
 public:
  enum class Keys { Posted, None };
  // None when another flow holds the flag; the flag is left alone then.
  // `keys` says whether the flow posts keys of its own.
  static std::optional<FixInProgressGuard> try_take(Keys keys = Keys::Posted);

  FixInProgressGuard(FixInProgressGuard&& other) noexcept : held_(std::exchange(other.held_, false)) {}
  FixInProgressGuard& operator=(FixInProgressGuard&&) = delete;
  ~FixInProgressGuard() { release(); }

  // Lets the next flow start before this one has finished its reports.
  void release();

 private:
  FixInProgressGuard() = default;
  bool held_ = true;
};

}  // namespace quillora
