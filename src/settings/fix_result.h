// What one fix of a text produced: answered by fix_text, pasted by the
// shortcut flows and recorded in the history.
#pragma once

#include <cstdint>
#include <string>

namespace quillora {

struct FixResult {
  std::string original;  // the submitted text, untrimmed
  std::string fixed;
  std::string engine;  // the label of the path that made the fix
  std::uint64_t latency_ms = 0;

  bool operator==(const FixResult&) const = default;
};

}  // namespace quillora
