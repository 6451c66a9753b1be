#include "typing/typing_service.h"

#include "app/app.h"
#include "typing/key_synthesis.h"
#include "typing/keymap.h"

namespace quillora {

bool TypingService::toggle_keymap_visibility(App& app) { return quillora::toggle_keymap_visibility(app); }

std::expected<void, std::string> TypingService::type_unicode_text(App& app, std::string_view text) {
  return quillora::type_unicode_text(app.desktop(), text);
}

}  // namespace quillora
