// Follow-up work that only notes what it was asked, as one line per call.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "typing/follow_up_work.h"

namespace quillora::testing {

// Notes keep the order of the calls. Sequence numbers and generations are left out, so expected
// lines can be written by hand.
class RecordingWork final : public FollowUpWork {
 public:
  // Answers as if no suggestion had been on show.
  std::optional<ShownSuggestion> hide_suggestion(App&, std::uint64_t) override {
    note("hide");
    return std::nullopt;
  }
  void ghost_job(App&, std::string word, std::uint64_t, std::uint64_t) override { note("ghost_job(" + word + ")"); }
  void ghost_text_task(App&, std::uint64_t, std::uint64_t) override { note("ghost_text"); }
  void record_typed_word(std::string word) override { note("count(" + word + ")"); }
  // Word "a" after "b" gives "auto_fix(a|b)", or "auto_fix(a|b|pause)" when a pause set it off.
  void auto_fix_flow(App&, std::string word, std::string recent, std::uint64_t, bool after_pause) override {
    note("auto_fix(" + word + "|" + recent + (after_pause ? "|pause" : "") + ")");
  }
  void pause_fix_task(App&, std::uint64_t) override { note("pause_fix"); }
  void ghost_insert_thread(App&, std::string text) override { note("insert(" + text + ")"); }
  void ollama_warm_up_task(App&, SettingsSnapshot) override { note("warm_up"); }

  // Hands over the notes and leaves the list empty, so the next call returns just what came since.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(calls_, {});
  }

 private:
  // Locked because calls may come from different threads.
  void note(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }

  std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace quillora::testing
