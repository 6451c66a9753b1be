// The work that a key, a click or an accepted suggestion hands off: Auto
// Space, the word completion and phrase prediction with the pill, counting
// typed words, the model server's warm-up and typing an accepted suggestion.
// The typing tap starts each piece elsewhere and never waits for it.
#pragma once

#include <cstdint>
#include <string>

#include "settings/settings.h"
#include "typing/suggestion_state.h"

namespace quillora {

class App;

class FollowUpWork {
 public:
  virtual ~FollowUpWork() = default;
  // Hides the shown suggestion when it answers `seq` or an earlier event;
  // answers what it took down.
  virtual std::optional<ShownSuggestion> hide_suggestion(App& app, std::uint64_t seq) = 0;
  // Completions of the word being typed.
  virtual void ghost_job(App& app, std::string word, std::uint64_t seq, std::uint64_t generation) = 0;
  // A continuation of the sentence.
  virtual void ghost_text_task(App& app, std::uint64_t seq, std::uint64_t generation) = 0;
  virtual void record_typed_word(std::string word) = 0;
  // Auto Space on a finished word; `recent` is the recent text before it.
  virtual void auto_fix_flow(App& app, std::string word, std::string recent, std::uint64_t seq, bool after_pause) = 0;
  // Auto Space once the user pauses after key `seq`.
  virtual void pause_fix_task(App& app, std::uint64_t seq) = 0;
  // Types an accepted suggestion; holds FIX_IN_PROGRESS, taken by the tap,
  // and releases it when done. Runs on a thread of its own.
  virtual void ghost_insert_thread(App& app, std::string text) = 0;
  virtual void ollama_warm_up_task(App& app, SettingsSnapshot settings) = 0;
};

// The work as the program has it.
class ProgramFollowUpWork final : public FollowUpWork {
 public:
  std::optional<ShownSuggestion> hide_suggestion(App& app, std::uint64_t seq) override;
  void ghost_job(App& app, std::string word, std::uint64_t seq, std::uint64_t generation) override;
  void ghost_text_task(App& app, std::uint64_t seq, std::uint64_t generation) override;
  void record_typed_word(std::string word) override;
  void auto_fix_flow(App& app, std::string word, std::string recent, std::uint64_t seq, bool after_pause) override;
  void pause_fix_task(App& app, std::uint64_t seq) override;
  void ghost_insert_thread(App& app, std::string text) override;
  void ollama_warm_up_task(App& app, SettingsSnapshot settings) override;
};

}  // namespace quillora
