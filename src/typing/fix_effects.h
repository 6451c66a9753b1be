// What a fix applied in another application leaves besides the new text:
// the glow over it and the keyboard input source that follows its language.
#pragma once

#include <string>

namespace quillora {

class App;

class FixEffects {
 public:
  virtual ~FixEffects() = default;
  // Plays the glow over `fixed`, which ends where `after` begins.
  virtual void spawn_glow(App& app, std::string fixed, std::string after) = 0;
  // Selects the input source of the fixed text's language when it changed.
  virtual void switch_layout_after_fix(App& app, std::string original, std::string fixed) = 0;
};

// The glow window and the desktop's input sources.
class ProgramFixEffects final : public FixEffects {
 public:
  void spawn_glow(App& app, std::string fixed, std::string after) override;
  void switch_layout_after_fix(App& app, std::string original, std::string fixed) override;
};

}  // namespace quillora
