/*
 * Forwards both effects to the free functions of the same names; the `quillora::` qualifier keeps
 * each method from calling itself.
 */
#include "typing/fix_effects.h"

#include "typing/glow.h"
#include "typing/input_source.h"

namespace quillora {

void ProgramFixEffects::spawn_glow(App& app, std::string fixed, std::string after) {
  quillora::spawn_glow(app, fixed, after);
}

void ProgramFixEffects::switch_layout_after_fix(App& app, std::string original, std::string fixed) {
  quillora::switch_layout_after_fix(app, original, fixed);
}

}  // namespace quillora
