/*
 * Keeps the typed word and the recent text as code points, each behind its own mutex, and hands
 * out UTF-8 copies, so no caller holds a reference into a buffer another thread may change. The
 * flags and counters are function-local statics, made on first use and shared by the whole
 * process. FixInProgressGuard ties two of them together for the length of one flow.
 */
#include "typing/typing_state.h"

#include "base/text.h"

namespace quillora {
namespace {

bool is_printable(char32_t c) { return c >= 0x20 && !(c >= 0x7F && c <= 0x9F); }

}  // namespace

TapState::Appended TapState::append_typed_chars(std::string_view text, bool want_copy) {
  std::lock_guard lock(word_mutex_);
  for (const char32_t c : to_code_points(text)) {
    if (is_printable(c)) word_.push_back(c);
  }
  // Checked once after the whole text is added: 63 characters and 2 more make 65, so the buffer is
  // emptied and count is 0, while exactly 64 stay.
  if (word_.size() > kWordBufferLimit) word_.clear();
  Appended appended{.count = word_.size(), .copy = std::nullopt};
  if (want_copy) appended.copy = to_utf8(word_);
  return appended;
}

std::string TapState::pop_word_buffer_char() {
  std::lock_guard lock(word_mutex_);
  if (!word_.empty()) word_.pop_back();
  return to_utf8(word_);
}

std::string TapState::take_word_buffer() {
  std::lock_guard lock(word_mutex_);
  return to_utf8(std::exchange(word_, {}));
}

std::string TapState::copy_word_buffer() {
  std::lock_guard lock(word_mutex_);
  return to_utf8(word_);
}

std::string TapState::copy_recent_text() {
  std::lock_guard lock(recent_mutex_);
  return to_utf8(recent_);
}

void TapState::clear_word_if_unchanged(std::string_view word) {
  std::lock_guard lock(word_mutex_);
  if (to_utf8(word_) == word) word_.clear();
}

// The callback runs with the word's lock held, so it must not call back into the word buffer's
// methods: the mutex is not recursive and the thread would deadlock.
void TapState::rewrite_word_buffer(const std::function<std::string(std::string_view)>& rewrite) {
  std::lock_guard lock(word_mutex_);
  word_ = to_code_points(rewrite(to_utf8(word_)));
}

std::string TapState::push_recent_text(std::string_view text) {
  std::lock_guard lock(recent_mutex_);
  std::string previous = to_utf8(recent_);
  recent_ += to_code_points(text);
  recent_.push_back(U' ');
  // With 38 characters held, a text of 5 and its space make 44, so the oldest 4 go.
  if (recent_.size() > kRecentTextLimit) recent_.erase(0, recent_.size() - kRecentTextLimit);
  return previous;
}

void TapState::clear_typing_buffers() {
  {
    std::lock_guard lock(word_mutex_);
    word_.clear();
  }
  std::lock_guard lock(recent_mutex_);
  recent_.clear();
}

std::atomic<TapState*>& TAP_STATE() {
  static std::atomic<TapState*> state{nullptr};
  return state;
}

std::atomic<bool>& FIX_IN_PROGRESS() {
  static std::atomic<bool> flag{false};
  return flag;
}

std::atomic<bool>& FLOW_POSTS_KEYS() {
  static std::atomic<bool> posts{true};
  return posts;
}

std::atomic<std::uint64_t>& EVENT_SEQ() {
  static std::atomic<std::uint64_t> seq{0};
  return seq;
}

std::atomic<std::uint64_t>& FIX_GENERATION() {
  static std::atomic<std::uint64_t> generation{0};
  return generation;
}

std::atomic<std::int64_t>& AUTO_FIX_IN_FLIGHT() {
  static std::atomic<std::int64_t> in_flight{0};
  return in_flight;
}

std::optional<FixInProgressGuard> FixInProgressGuard::try_take(Keys keys) {
  bool expected = false;
  // A failed exchange returns before a guard exists, so no destructor can release the other flow's
  // flag.
  if (!FIX_IN_PROGRESS().compare_exchange_strong(expected, true)) return std::nullopt;
  if (keys == Keys::None) FLOW_POSTS_KEYS().store(false, std::memory_order_release);
  return FixInProgressGuard();
}

void FixInProgressGuard::release() {
  // Makes a second call do nothing, so the destructor after an early release, or of a moved-from
  // guard, cannot free a flag the next flow has taken.
  if (!std::exchange(held_, false)) return;
  // Restored while the flag is still held; afterwards it could overwrite the false a following
  // flow had just stored.
  FLOW_POSTS_KEYS().store(true, std::memory_order_release);
  FIX_IN_PROGRESS().store(false, std::memory_order_release);
}

}  // namespace quillora
