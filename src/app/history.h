// The last 20 finished fixes, newest first, in memory only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "settings/fix_result.h"

namespace quillora {

class App;
class CommandTable;

inline constexpr std::size_t kHistoryLimit = 20;

struct HistoryEntry {
  std::string id;  // milliseconds since 1970, "-", and the source
  std::string original;
  std::string fixed;
  std::string engine;
  std::uint64_t latency_ms = 0;
  std::uint64_t timestamp = 0;  // seconds since 1970

  bool operator==(const HistoryEntry&) const = default;
};

Json history_entry_to_json(const HistoryEntry& entry);

// Puts a finished fix first in the history and emits "fix-completed" with
// it. `source` is "app", "autospace" or "shortcut". The entry is visible to
// get_history when this returns.
void record_history(App& app, const FixResult& result, std::string_view source);

// get_history and clear_history.
void register_history_commands(CommandTable& table);

}  // namespace quillora
