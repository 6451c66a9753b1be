#include "typing/last_fix.h"

#include <mutex>
#include <utility>

namespace quillora {
namespace {

struct LastFixSlot {
  std::mutex mutex;
  std::optional<LastFix> fix;
};

// LAST_FIX: locked only to replace or take the record, never across a wait.
LastFixSlot& LAST_FIX() {
  static LastFixSlot slot;
  return slot;
}

}  // namespace

void record_last_fix(std::string original, std::string replacement, bool with_space) {
  LastFix fix{std::move(original), std::move(replacement), with_space};
  std::lock_guard lock(LAST_FIX().mutex);
  LAST_FIX().fix = std::move(fix);
}

std::optional<LastFix> take_last_fix() {
  std::lock_guard lock(LAST_FIX().mutex);
  return std::exchange(LAST_FIX().fix, std::nullopt);
}

void put_back_last_fix(LastFix fix) {
  std::lock_guard lock(LAST_FIX().mutex);
  if (!LAST_FIX().fix) LAST_FIX().fix = std::move(fix);
}

}  // namespace quillora
