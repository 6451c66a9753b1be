// The typing tap: sees every key press and mouse click before the focused
// application does, keeps the word being typed and the recent text, counts
// handled events in EVENT_SEQ, accepts an offered suggestion on Tab or
// Cmd+1..3 (dropping that key) and starts each key's follow-up work. It needs
// the Accessibility permission: without it the tap thread waits and retries,
// and when the permission goes while the tap runs, the tap is taken down and
// the thread waits again. A watchdog checks the permission every 2 s while
// events arrive, and sleeps without waking while none do.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "desktop/desktop.h"
#include "typing/follow_ups.h"
#include "typing/typing_state.h"

namespace quillora {

class App;

// Key downs, left and right mouse downs.
inline constexpr std::uint64_t kTypingTapMask = event_mask_of(InputEventType::KeyDown) |
                                                event_mask_of(InputEventType::LeftMouseDown) |
                                                event_mask_of(InputEventType::RightMouseDown);
// How often a missing permission is tried again, and checked by the watchdog.
inline constexpr std::chrono::seconds kTapRetryInterval{2};
// After the permission seemed to go, how many times it is tried again before
// only a change the desktop tells of brings the tap back: a check that timed
// out on a busy machine looks the same as a permission taken away.
inline constexpr int kTapRetriesAfterLoss = 30;

class TypingTap {
 public:
  TypingTap(App& app, FollowUpWork& work);
  TypingTap(const TypingTap&) = delete;
  TypingTap& operator=(const TypingTap&) = delete;

  TapState& state() { return state_; }

  enum class Install { Installed, NoPermission, NoRunLoop };
  // One try: creates the tap, attaches it to a loop of the calling thread
  // and enables it. With no run loop the tap is dropped again.
  Install install();
  // Runs the installed tap's loop until someone stops it, then takes the tap
  // down. Call on the thread that installed it.
  void serve();
  // Installs (after each change of the permission where the desktop tells
  // of them, else every 2 s; logging the wait once per wait) and serves,
  // again and again; returns only when a tap gets no run loop.
  void run();

  // One check of the watchdog: the tap goes down when the permission went.
  void check_permission();
  // Whether the tap saw an event since the last call (or since it was made).
  bool take_events_seen();
  // Blocks until the tap sees an event, unless it saw one since the last
  // take, and takes it.
  void wait_for_events();
  // For ever: waits for events, checks, then 2 s later again while they come.
  // With no typing nothing can be read without the permission, so an idle
  // desktop costs no wake-ups; a permission lost meanwhile is found at the
  // first key after.
  void run_watchdog();

  // The tap's callback: Pass, or Drop for an accepted suggestion's key.
  TapAnswer on_event(const InputEvent& event);

 private:
  TapAnswer on_key_down(const InputEvent& event);
  void on_click();
  void on_tap_disabled();
  // Accepts the offered suggestion the key asks for; false when there is
  // none, a fix runs or the desktop cannot drop the key.
  bool accept_suggestion(const InputEvent& event, bool prediction);
  bool probe();
  void take_down_after_permission_lost();

  App& app_;
  Desktop& desktop_;
  TapState state_;
  FollowUps follow_ups_;
  // The loop of the installed tap, kept so the watchdog can stop it.
  std::atomic<std::shared_ptr<TapRunLoop>> run_loop_;
  // Set by the callback, taken by the watchdog; the callback locks only when
  // it sets it, at most once per check.
  std::atomic<bool> events_seen_{false};
  std::mutex events_mutex_;
  std::condition_variable events_came_;
};

// The body of the tap thread: publishes its TapState in TAP_STATE, starts the
// watchdog on a thread of its own and runs the tap for the life of the
// process.
void auto_space_tap_thread(App& app, FollowUpWork& work);

// Lets the installed tap drop Tab and Cmd+1..3 while a suggestion is on
// offer, and no key otherwise.
void set_accept_keys(TapState& state, bool on_offer);

}  // namespace quillora
