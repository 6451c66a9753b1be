// The typing integration the program runs with, over the desktop the
// application was started on.
#pragma once

#include "typing/typing_integration.h"

namespace quillora {

class TypingService final : public TypingIntegration {
 public:
  // The shortcut flows, the typing tap and the suggestion pill are not
  // built yet: until they are, these do nothing.
  void shortcut_fix_flow(App&, bool, std::optional<AiMode>) override {}
  void highlight_previous_word(App&) override {}
  void undo_last_fix(App&) override {}
  void auto_space_tap_thread(App&) override {}
  void clear_suggestion_state() override {}
  bool suggestion_visible() const override { return false; }
  void hide_suggestion(App&, std::uint64_t) override {}

  bool toggle_keymap_visibility(App& app) override;
  std::expected<void, std::string> type_unicode_text(App& app, std::string_view text) override;
};

}  // namespace quillora
