// The typing integration the program runs with, over the desktop the
// application was started on.
#pragma once

#include "typing/follow_up_work.h"
#include "typing/shortcut_flows.h"
#include "typing/typing_integration.h"

namespace quillora {

class TypingService final : public TypingIntegration {
 public:
  // The process's Gemini key and typo memory, the work the program has for
  // the tap's follow-ups, the glow and the input-source switch.
  TypingService();
  // Tests give their own stores, fix options, follow-up work and effects.
  TypingService(FlowServices services, FollowUpWork& work);

  void shortcut_fix_flow(App& app, bool layout_only, std::optional<AiMode> mode_override) override;
  void highlight_previous_word(App& app) override;
  void undo_last_fix(App& app) override;
  void auto_space_tap_thread(App& app) override;
  bool toggle_keymap_visibility(App& app) override;
  std::expected<void, std::string> type_unicode_text(App& app, std::string_view text) override;
  void clear_suggestion_state() override;
  bool suggestion_visible() const override;
  void hide_suggestion(App& app, std::uint64_t max_seq) override;

 private:
  ProgramFixEffects program_effects_;
  ProgramFollowUpWork program_work_;
  FlowServices services_;
  FollowUpWork& work_;
};

}  // namespace quillora
