/*
 * Places the suggestion pill in two steps. suggest_measured checks the measured size, computes a
 * position from a snapshot of the shared placement and posts the window work to the main thread.
 * The sequence number is compared before the computation and again in place_suggest_window,
 * because the placement can be cleared or replaced while the posted task waits.
 */
#include "app/suggest_placement.h"

#include <algorithm>
#include <vector>

#include "app/app.h"
#include "app/app_context.h"
#include "app/commands.h"

namespace quillora {
namespace {

// Distance kept from the monitor's edges, and between the pill and the text.
constexpr double kEdgeMargin = 8;
constexpr double kAnchorGap = 4;
// Measurements outside these (exclusive) are not a pill's.
constexpr double kMaxPillWidth = 2000;
constexpr double kMaxPillHeight = 400;
constexpr LogicalRect kFallbackMonitor{0, 0, 1920, 1080};

// The right and bottom edges are outside, so a point on the border of two adjoining monitors
// belongs to one: x = 1920 is not on a monitor spanning 0 to 1920, but on its right neighbour.
bool holds_point(const LogicalRect& area, double x, double y) {
  return area.x <= x && x < area.x + area.width && area.y <= y && y < area.y + area.height;
}

// A failed query gives an empty list, for which suggest_pill_position uses the fallback monitor.
std::vector<LogicalRect> logical_monitors(Backend& backend) {
  std::vector<LogicalRect> areas;
  if (auto monitors = backend.available_monitors()) {
    for (const Monitor& monitor : *monitors) areas.push_back(monitor.logical());
  }
  return areas;
}

// A missing or malformed argument is an error, but an unusable size or an outdated seq is an
// ordinary null result that moves nothing.
CommandResult suggest_measured(App& app, const CommandArgs& args) {
  const auto seq = args.sequence_number("seq");
  if (!seq) return std::unexpected(seq.error());
  const auto width = args.number("width");
  if (!width) return std::unexpected(width.error());
  const auto height = args.number("height");
  if (!height) return std::unexpected(height.error());
  // Written as a negated range check so that NaN, which fails every comparison, is turned away
  // too.
  if (!(*width > 0 && *width < kMaxPillWidth && *height > 0 && *height < kMaxPillHeight)) return nullptr;

  // One copy under the lock keeps kind, seq and anchor from the same suggestion.
  const SuggestPlacement placement = SUGGEST_PLACEMENT().snapshot();
  if (placement.kind == SuggestPlacement::Kind::None || placement.seq != *seq) return nullptr;
  const std::vector<LogicalRect> monitors = logical_monitors(app.backend());
  const LogicalPosition position = suggest_pill_position(placement, monitors, *width, *height);
  (void)app.backend().post_to_main([&app, seq = *seq, size = LogicalSize{*width, *height}, position] {
    place_suggest_window(app, seq, size, position);
  });
  return nullptr;
}

}  // namespace

void SuggestPlacementSlot::store(const SuggestPlacement& placement) {
  std::lock_guard lock(mutex_);
  placement_ = placement;
}

void SuggestPlacementSlot::clear_anchor() {
  std::lock_guard lock(mutex_);
  placement_.kind = SuggestPlacement::Kind::None;
}

SuggestPlacement SuggestPlacementSlot::snapshot() const {
  std::lock_guard lock(mutex_);
  return placement_;
}

bool SuggestPlacementSlot::holds(std::uint64_t seq) const {
  std::lock_guard lock(mutex_);
  return placement_.kind != SuggestPlacement::Kind::None && placement_.seq == seq;
}

SuggestPlacementSlot& SUGGEST_PLACEMENT() {
  static SuggestPlacementSlot slot;
  return slot;
}

LogicalPosition suggest_pill_position(const SuggestPlacement& placement, std::span<const LogicalRect> monitors,
                                      double width, double height) {
  const LogicalRect& a = placement.anchor;
  const double cx = a.x + a.width / 2;
  const double cy = a.y + a.height / 2;
  LogicalRect area = monitors.empty() ? kFallbackMonitor : monitors.front();
  const auto holding = std::ranges::find_if(monitors, [&](const LogicalRect& m) { return holds_point(m, cx, cy); });
  if (holding != monitors.end()) area = *holding;

  const double top = area.y + kEdgeMargin;
  const double bottom = area.y + area.height - kEdgeMargin;
  const double left = area.x + kEdgeMargin;
  const double right = area.x + area.width - kEdgeMargin;
  const double y_above = a.y - height - kAnchorGap;
  const double y_below = a.y + a.height + kAnchorGap;
  // A pill wider than the monitor starts at its left margin.
  const auto clamp_x = [&](double x) { return std::min(std::max(x, left), std::max(right - width, left)); };

  // Exact: right of the text and centred on its height, if that fits. An anchor at 100,200 of 50 x
  // 20 and a pill of 120 x 30 on a 1920 x 1080 monitor at the origin give x = 154, y = 195.
  if (placement.kind == SuggestPlacement::Kind::Exact) {
    if (a.x + a.width + kAnchorGap + width <= right) {
      // The inner max keeps the upper limit from falling below top, so a pill taller than the
      // monitor starts at the top margin.
      const double y = std::min(std::max(cy - height / 2, top), std::max(bottom - height, top));
      return {a.x + a.width + kAnchorGap, y};
    }
    // With the same anchor at x = 1800 the pill would end at 1974, past 1912, so it goes below the
    // text at y = 224, with x pulled back to 1792.
    return {clamp_x(a.x + a.width), y_below + height <= bottom ? y_below : y_above};
  }
  // Estimated: the anchor is the field's box, so the pill goes above or
  // below the field, or inside its top edge when neither fits.
  double y = a.y + kAnchorGap;
  // Above is tried first here. For a field at y = 20, 40 high, and a pill 30 high, above would be
  // -14, so the pill goes below at 64.
  if (y_above >= top) {
    y = y_above;
  } else if (y_below + height <= bottom) {
    y = y_below;
  }
  return {clamp_x(a.x + a.width), y};
}

void place_suggest_window(App& app, std::uint64_t seq, LogicalSize size, LogicalPosition position) {
  // A hide or a newer suggestion since the task was posted ends it here, before the window is
  // touched.
  if (!SUGGEST_PLACEMENT().holds(seq)) return;
  Window* suggest = app.backend().window(kSuggestWindow);
  if (suggest == nullptr) return;
  (void)suggest->set_size(size);
  (void)suggest->set_position(position);
  // Without a compositor the transparent pill is left unmapped until it has
  // something to show; Tab accepts only what the user can see.
  (void)suggest->show();
}

void park_suggest_window(App& app) {
  if (Window* suggest = app.backend().window(kSuggestWindow)) (void)suggest->set_position(kSuggestParked);
}

void register_suggest_commands(CommandTable& table) { table.set("suggest_measured", suggest_measured); }

}  // namespace quillora
