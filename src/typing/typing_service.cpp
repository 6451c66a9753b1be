/*
 * Forwards each call of the shell to the free function that does the work, adding what the shell
 * does not know: the fix services, the follow-up work or the application's desktop. The object
 * keeps no state of a running flow; that lives in the process-wide flags and the suggestion state.
 */
#include "typing/typing_service.h"

#include "app/app.h"
#include "typing/key_synthesis.h"
#include "typing/keymap.h"
#include "typing/suggestion_state.h"
#include "typing/typing_tap.h"

namespace quillora {

// services_ and work_ refer to members of this object, which are declared before them and so are
// built first and destroyed last.
TypingService::TypingService()
    : services_{.keys = GEMINI_API_KEY(), .memory = TYPO_MEMORY(), .fix = {}, .effects = program_effects_},
      work_(program_work_) {}

TypingService::TypingService(FlowServices services, FollowUpWork& work) : services_(services), work_(work) {}

void TypingService::shortcut_fix_flow(App& app, bool layout_only, std::optional<AiMode> mode_override) {
  quillora::shortcut_fix_flow(app, services_, layout_only, mode_override);
}

// Without the namespace the name would find this method, which would call itself without end.
void TypingService::highlight_previous_word(App& app) { quillora::highlight_previous_word(app); }

void TypingService::undo_last_fix(App& app) { quillora::undo_last_fix(app); }

void TypingService::auto_space_tap_thread(App& app) { quillora::auto_space_tap_thread(app, work_); }

bool TypingService::toggle_keymap_visibility(App& app) { return quillora::toggle_keymap_visibility(app); }

std::expected<void, std::string> TypingService::type_unicode_text(App& app, std::string_view text) {
  return quillora::type_unicode_text(app.desktop(), text);
}

// Empties the offer and gives the accept keys back, but leaves a shown pill and SUGGESTION_VISIBLE
// as they are.
void TypingService::clear_suggestion_state() { set_suggestion_state(std::nullopt); }

bool TypingService::suggestion_visible() const { return SUGGESTION_VISIBLE().load(std::memory_order_acquire); }

void TypingService::hide_suggestion(App& app, std::uint64_t max_seq) { work_.hide_suggestion(app, max_seq); }

}  // namespace quillora
