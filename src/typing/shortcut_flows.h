// The flows the global shortcuts start in the focused application: the fix
// of the selection (or the line, or the whole field), the undo of the last
// fix, and the selection of the word before the caret. Each takes
// FIX_IN_PROGRESS first and ends at once, silently, when another flow holds
// it; each blocks on its waits, so run it as a runtime task.
#pragma once

#include <optional>
#include <string>

#include "ai/fix.h"
#include "typing/fix_effects.h"
#include "typing/last_fix.h"

namespace quillora {

class App;

// What the fix flow needs besides the application.
struct FlowServices {
  GeminiKeyStore& keys;
  TypoMemory& memory;
  FixOptions fix{};
  FixEffects& effects;
};

// Each flow does nothing in a field whose text cannot be read or in a
// terminal (the fix says so on the HUD).

// Copies the text out of the application, has it fixed at the user's level
// (or only its layout converted, or at the Max level for mode_override
// gemini_api, which needs the user's consent and a selection) and pastes
// the result over it. Where posted keys may lose their modifiers (through
// an input method) no key is sent: the selection, else the text the
// application reports around the caret, is read and replaced by the
// desktop; where it reports none, or cannot tell whether text is selected
// (the replacement would delete a selection it does not see), the HUD says
// the fix cannot be made here.
void shortcut_fix_flow(App& app, const FlowServices& services, bool layout_only, std::optional<AiMode> mode_override);

// ---- Undo


// Puts the text the last fix replaced back over its replacement, once,
// through the desktop's replacement of the text before the caret: only while
// the replacement still stands right before it. Otherwise there is nothing
// to undo (the record stays while the application cannot be asked). In a
// field whose text cannot be read, a terminal, or one where a selection
// the desktop does not see may be there, nothing is changed, the HUD says
// so and the fix is kept.
void undo_last_fix(App& app);

// ---- Previous word

// Selects the word before the caret with the separators after it (space,
// tab), within the caret's line; with a selection, the word before it joins
// it, so each press grows the selection by a word. Selects through the
// application's own offsets and leaves the field as it was when the
// application does not take the selection exactly (the HUD then says it
// cannot, and the log why); no key is sent and the clipboard is not
// touched.
void highlight_previous_word(App& app);

}  // namespace quillora
