// Where the suggestion pill goes. The producer that offers a suggestion
// stores the anchor of the typed text here; the pill measures itself and
// calls suggest_measured, which computes the pill's place beside the anchor
// and moves the window on the main thread, unless a hide or a newer
// suggestion came in between.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>

#include "shell/window.h"

namespace quillora {

class App;
class CommandTable;

struct SuggestPlacement {
  enum class Kind : std::uint64_t { Exact = 0, Estimated = 1, None = 2 };
  // The suggestion the anchor belongs to.
  std::uint64_t seq = 0;
  Kind kind = Kind::None;
  // The typed text on screen, logical points from the primary display's top
  // left.
  LogicalRect anchor;
};

// The placement of the suggestion on offer; each operation takes the lock
// alone and briefly.
class SuggestPlacementSlot {
 public:
  void store(const SuggestPlacement& placement);
  // Leaves seq and the rectangle as they were.
  void clear_anchor();
  SuggestPlacement snapshot() const;
  // Whether the placement still holds an anchor for `seq`.
  bool holds(std::uint64_t seq) const;

 private:
  mutable std::mutex mutex_;
  SuggestPlacement placement_;
};

SuggestPlacementSlot& SUGGEST_PLACEMENT();

// Where the window of the parked pill waits, off every screen.
inline constexpr LogicalPosition kSuggestParked{-400, -400};

// The pill's top left for a pill of width x height beside `placement`'s
// anchor (Exact or Estimated), on the first of `monitors` (logical
// rectangles; none: 1920 x 1080 at the origin) that holds the anchor's
// centre, else on the first.
LogicalPosition suggest_pill_position(const SuggestPlacement& placement, std::span<const LogicalRect> monitors,
                                      double width, double height);

// On the main thread: sizes and moves the pill only while the placement
// still holds an anchor for `seq`.
void place_suggest_window(App& app, std::uint64_t seq, LogicalSize size, LogicalPosition position);
// On the main thread: moves the pill off screen, its size unchanged.
void park_suggest_window(App& app);

// suggest_measured (seq, width, height).
void register_suggest_commands(CommandTable& table);

}  // namespace quillora
