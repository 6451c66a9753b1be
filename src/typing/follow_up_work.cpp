#include "typing/follow_up_work.h"

#include "ai/ollama.h"
#include "app/app.h"
#include "memory/word_counts.h"
#include "typing/auto_space.h"
#include "typing/suggestion_accept.h"
#include "typing/suggestion_state.h"

namespace quillora {

std::optional<ShownSuggestion> ProgramFollowUpWork::hide_suggestion(App&, std::uint64_t) {
  set_suggestion_state(std::nullopt);
  SUGGESTION_VISIBLE().store(false, std::memory_order_release);
  return std::nullopt;
}

void ProgramFollowUpWork::record_typed_word(std::string word) { quillora::record_typed_word(word); }

void ProgramFollowUpWork::auto_fix_flow(App& app, std::string word, std::string recent, std::uint64_t seq,
                                        bool after_pause) {
  quillora::auto_fix_flow(app, std::move(word), std::move(recent), seq, after_pause);
}

void ProgramFollowUpWork::pause_fix_task(App& app, std::uint64_t seq) { quillora::pause_fix_task(app, seq); }

void ProgramFollowUpWork::ghost_insert_thread(App& app, std::string text) {
  quillora::ghost_insert_thread(app, *this, text);
}

void ProgramFollowUpWork::ollama_warm_up_task(App& app, SettingsSnapshot settings) {
  quillora::ollama_warm_up_task(app.runtime(), std::move(settings));
}

}  // namespace quillora
