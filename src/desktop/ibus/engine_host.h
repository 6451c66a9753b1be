// The program's engine on the session's input-method daemon: registered
// from the running program (nothing installed, no root), made the engine in
// use, served on a thread of its own, and the user's previous engine given
// back when the host ends, unless the user or the desktop has picked
// another meanwhile (the host never takes the daemon back from them).
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "desktop/ibus/engine_link.h"
#include "runtime/clock.h"

namespace quillora::ibus {

class EngineHost {
 public:
  // Whether an input-method daemon answers on the session bus within
  // `timeout`.
  static bool daemon_answers(Duration timeout);

  // Connects, registers the engine and makes it the one in use; the error
  // says why not, for a line the user reads. `listener` must outlive the
  // host; it is called on the host's thread only.
  static std::expected<std::unique_ptr<EngineHost>, std::string> start(EngineListener& listener, Duration timeout);

  virtual ~EngineHost() = default;
  virtual EngineActions& actions() = 0;
};

}  // namespace quillora::ibus
