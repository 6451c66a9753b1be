// Diagnostics: single lines on standard error that begin "[Quillora] ".
// Never pass a secret.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quillora {

// Writes "[Quillora] " + message + "\n" as one write.
void log_line(std::string_view message);

// Replaces where lines go (the whole line, prefix and line break included);
// an empty function restores standard error. Returns the previous sink.
using DiagSink = std::function<void(std::string_view line)>;
DiagSink set_diag_sink(DiagSink sink);

}  // namespace quillora
