// The typing integration as the shell sees it, recording what it is asked.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "typing/typing_integration.h"

namespace quillora::testing {

// Calls are kept as text in the order they came, for tests to compare. The mutex guards the list
// and both flags, so calls may come from any thread. The suggestion is a mere flag: the test
// raises it with show_suggestion(), and hide_suggestion() lowers it.
class FakeTypingIntegration final : public TypingIntegration {
 public:
  void shortcut_fix_flow(App&, bool layout_only, std::optional<AiMode> mode_override) override {
    // Gives, for example, "shortcut_fix_flow(layout_only=true, mode=none)" when no mode is passed.
    record("shortcut_fix_flow(layout_only=" + std::string(layout_only ? "true" : "false") +
           ", mode=" + (mode_override ? std::string(ai_mode_name(*mode_override)) : "none") + ")");
  }
  void highlight_previous_word(App&) override { record("highlight_previous_word"); }
  void undo_last_fix(App&) override { record("undo_last_fix"); }
  void auto_space_tap_thread(App&) override { record("auto_space_tap_thread"); }
  bool toggle_keymap_visibility(App&) override {
    // Appends directly instead of through record(), which would lock the same non-recursive mutex
    // again. One lock also keeps the log and the flag in step.
    std::lock_guard lock(mutex_);
    calls_.emplace_back("toggle_keymap_visibility");
    keymap_visible_ = !keymap_visible_;
    return keymap_visible_;
  }
  std::expected<void, std::string> type_unicode_text(App&, std::string_view text) override {
    record("type_unicode_text(" + std::string(text) + ")");
    return {};
  }
  // Only recorded: a visible suggestion stays visible.
  void clear_suggestion_state() override { record("clear_suggestion_state"); }
  bool suggestion_visible() const override {
    std::lock_guard lock(mutex_);
    return suggestion_visible_;
  }
  void hide_suggestion(App&, std::uint64_t max_seq) override {
    std::lock_guard lock(mutex_);
    calls_.push_back("hide_suggestion(" + std::to_string(max_seq) + ")");
    // Lowered whatever `max_seq` is; the number shows up only in the log.
    suggestion_visible_ = false;
  }

  void show_suggestion() {
    std::lock_guard lock(mutex_);
    suggestion_visible_ = true;
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  bool suggestion_visible_ = false;
  bool keymap_visible_ = false;
};

}  // namespace quillora::testing
