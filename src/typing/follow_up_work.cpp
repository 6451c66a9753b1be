/*
 * Connects the FollowUpWork interface to the program's free functions, so code that holds only the
 * interface reaches the real work. Each method runs its function on the calling thread and adds no
 * scheduling; choosing a pool, task or thread is left to the caller.
 */
#include "typing/follow_up_work.h"

#include "ai/ollama.h"
#include "app/app.h"
#include "memory/word_counts.h"
#include "typing/auto_space.h"
#include "typing/phrase_prediction.h"
#include "typing/suggestion_accept.h"
#include "typing/word_completion.h"

namespace quillora {

std::optional<ShownSuggestion> ProgramFollowUpWork::hide_suggestion(App& app, std::uint64_t seq) {
  return quillora::hide_suggestion(app, seq);
}

void ProgramFollowUpWork::ghost_job(App& app, std::string word, std::uint64_t seq, std::uint64_t generation) {
  quillora::ghost_job(app, std::move(word), seq, generation);
}

void ProgramFollowUpWork::ghost_text_task(App& app, std::uint64_t seq, std::uint64_t generation) {
  quillora::ghost_text_task(app, seq, generation);
}

void ProgramFollowUpWork::record_typed_word(std::string word) { quillora::record_typed_word(word); }

void ProgramFollowUpWork::auto_fix_flow(App& app, std::string word, std::string recent, std::uint64_t seq,
                                        bool after_pause) {
  quillora::auto_fix_flow(app, std::move(word), std::move(recent), seq, after_pause);
}

void ProgramFollowUpWork::pause_fix_task(App& app, std::uint64_t seq) { quillora::pause_fix_task(app, seq); }

// Passes this object along, so the insertion can reach other follow-up work through the same
// interface.
void ProgramFollowUpWork::ghost_insert_thread(App& app, std::string text) {
  quillora::ghost_insert_thread(app, *this, text);
}

// Needs only the runtime from the App; the settings are the snapshot the caller already took.
void ProgramFollowUpWork::ollama_warm_up_task(App& app, SettingsSnapshot settings) {
  quillora::ollama_warm_up_task(app.runtime(), std::move(settings));
}

}  // namespace quillora
