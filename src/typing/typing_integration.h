// What the shell asks of the typing integration. The shell starts these
// operations and never looks inside them.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "settings/settings.h"

namespace quillora {

class App;

class TypingIntegration {
 public:
  virtual ~TypingIntegration() = default;

  // The flows of the fix, fix_max and layout shortcuts. Each runs inside a
  // runtime task until it ends, takes FIX_IN_PROGRESS itself (ending at once
  // and silently when it is taken) and reports its own failures.
  // mode_override replaces the settings' typo level for this one fix.
  virtual void shortcut_fix_flow(App& app, bool layout_only, std::optional<AiMode> mode_override) = 0;
  virtual void highlight_previous_word(App& app) = 0;
  virtual void undo_last_fix(App& app) = 0;

  // The body of the Auto Space tap thread; runs for the life of the process.
  virtual void auto_space_tap_thread(App& app) = 0;

  // Flips the floating keyboard's visibility, makes its window clickable
  // while shown, emits "keymap-state"; gives the new visibility.
  virtual bool toggle_keymap_visibility(App& app) = 0;

  // Types the text into the focused application; the error is the text
  // shown to the user.
  virtual std::expected<void, std::string> type_unicode_text(App& app, std::string_view text) = 0;

  // Drops the suggestion on offer.
  virtual void clear_suggestion_state() = 0;
  // Whether the suggestion pill shows a suggestion now (SUGGESTION_VISIBLE).
  virtual bool suggestion_visible() const = 0;
  // Hides the shown suggestion when its sequence number is at most max_seq.
  virtual void hide_suggestion(App& app, std::uint64_t max_seq) = 0;
};

}  // namespace quillora
