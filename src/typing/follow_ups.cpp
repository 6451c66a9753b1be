/*
 * Turns keys and clicks into background work: each starter packs its inputs into a closure for the
 * blocking pool, a runtime task or a detached thread. The closures refer to the App and the
 * FollowUpWork without owning them, so both must outlive queued work. Warm-ups are limited by one
 * shared atomic timestamp, tested cheaply first and claimed last.
 */
#include "typing/follow_ups.h"

#include "ai/http_clients.h"
#include "app/app.h"
#include "base/text.h"
#include "desktop/desktop.h"
#include "typing/suggestion_state.h"
#include "typing/typing_state.h"

namespace quillora {

bool is_navigation_key(std::uint16_t key_code) {
  switch (key_code) {
    case keys::kReturn:
    case keys::kTab:
    case keys::kEscape:
    case keys::kKeypadEnter:
    case keys::kHome:
    case keys::kPageUp:
    case keys::kForwardDelete:
    case keys::kEnd:
    case keys::kPageDown:
    case keys::kLeft:
    case keys::kRight:
    case keys::kDown:
    case keys::kUp:
      return true;
    default:
      return false;
  }
}

// Tests the last code point, not the last byte: "ที่" ends in U+0E48, within 0x0E47 to 0x0E4E, so
// it counts. Empty text gives false.
bool ends_with_letter(std::string_view text) {
  const std::u32string chars = to_code_points(text);
  if (chars.empty()) return false;
  const char32_t c = chars.back();
  // Thai vowel and tone marks count whether or not Unicode calls them
  // alphabetic.
  return (c < 0x80 && ((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'))) || is_alphabetic(c) || c == 0x0E31 ||
         (c >= 0x0E34 && c <= 0x0E3A) || (c >= 0x0E47 && c <= 0x0E4E);
}

std::atomic<std::uint64_t>& LAST_WARM_SECS() {
  static std::atomic<std::uint64_t> secs{0};
  return secs;
}

namespace {

// A clock set back counts as no time passed.
bool keep_warm_interval_passed(std::uint64_t now_secs, std::uint64_t last_secs) {
  // The first test also keeps the unsigned subtraction from wrapping. With a last time of 1000,
  // 1239 is too early and 1240 passes.
  return now_secs > last_secs && now_secs - last_secs >= static_cast<std::uint64_t>(kKeepWarmInterval.count());
}

}  // namespace

bool warm_up_due(std::uint64_t now_secs) { return keep_warm_interval_passed(now_secs, LAST_WARM_SECS().load()); }

bool take_warm_up_turn(std::uint64_t now_secs) {
  std::uint64_t last = LAST_WARM_SECS().load();
  while (keep_warm_interval_passed(now_secs, last)) {
    // A failed exchange reloads `last`, and the loop tests the interval again. If two threads at
    // 1240 both saw 1000, one stores 1240; the other then finds 0 seconds elapsed and returns
    // false.
    if (LAST_WARM_SECS().compare_exchange_weak(last, now_secs)) return true;
  }
  return false;
}

void FollowUps::spawn_hide_suggestion(std::uint64_t seq) {
  // Spares the pool a job for events that arrive while no suggestion is shown.
  if (!SUGGESTION_VISIBLE().load(std::memory_order_acquire)) return;
  app_.runtime().spawn_blocking([&app = app_, &work = work_, seq] { work.hide_suggestion(app, seq); });
}

void FollowUps::spawn_ghost_job(std::uint64_t seq, std::string word) {
  // Read before the job is queued, so it carries the generation of its own event, not a later one.
  const std::uint64_t generation = FIX_GENERATION().load();
  app_.runtime().spawn_blocking([&app = app_, &work = work_, word = std::move(word), seq, generation]() mutable {
    work.ghost_job(app, std::move(word), seq, generation);
  });
}

void FollowUps::spawn_record_typed_word(std::string word) {
  // Counts code points, since a single Thai letter already takes three bytes in UTF-8.
  if (code_point_count(word) < 2) return;
  app_.runtime().spawn_blocking(
      [&work = work_, word = std::move(word)]() mutable { work.record_typed_word(std::move(word)); });
}

void FollowUps::spawn_ghost_text_task(std::uint64_t seq) {
  const std::uint64_t generation = FIX_GENERATION().load();
  app_.runtime().spawn([&app = app_, &work = work_, seq, generation] { work.ghost_text_task(app, seq, generation); });
}

void FollowUps::spawn_auto_fix_task(std::string word, std::string recent, std::uint64_t seq) {
  app_.runtime().spawn([&app = app_, &work = work_, word = std::move(word), recent = std::move(recent), seq]() mutable {
    work.auto_fix_flow(app, std::move(word), std::move(recent), seq, false);
  });
}

void FollowUps::spawn_pause_fix_task() {
  // Taken here rather than inside the task, where later keys could already have raised it.
  const std::uint64_t seq = EVENT_SEQ().load();
  app_.runtime().spawn([&app = app_, &work = work_, seq] { work.pause_fix_task(app, seq); });
}

void FollowUps::spawn_ghost_insert_thread(std::string text) {
  auto started = app_.runtime().start_detached_thread(
      [&app = app_, &work = work_, text = std::move(text)]() mutable { work.ghost_insert_thread(app, std::move(text)); });
  // No thread exists to release the flag in this case; left set, it would also make spawn_hud_idle
  // skip its return to idle.
  if (!started) FIX_IN_PROGRESS().store(false, std::memory_order_release);
}

void FollowUps::ollama_keep_warm(bool require_local) {
  // The clock first: the settings lock is not taken on most keys.
  const std::uint64_t now = app_.clock().wall_ms_since_1970() / 1000;
  if (!warm_up_due(now)) return;
  SettingsSnapshot settings = app_.state().settings();
  if (settings.ai_mode != AiMode::OllamaFast && settings.ai_mode != AiMode::OllamaSmart) return;
  if (require_local && !is_local_url(settings.ollama_url)) return;
  // Claimed only after the mode and address checks, so a call they turn away does not use up the
  // interval. It can still fail when another thread claimed the turn since the first test.
  if (!take_warm_up_turn(now)) return;
  work_.ollama_warm_up_task(app_, std::move(settings));
}

}  // namespace quillora
