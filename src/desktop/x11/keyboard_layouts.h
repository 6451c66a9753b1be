// The keyboard layouts of the X11 keyboard (its XKB groups) as input
// sources, and switching between them with a group lock.
#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/input_source_ids.h"
#include "desktop/x11/x_display.h"

namespace quillora::x11 {

struct InputSource {
  int group = 0;
  std::string name;     // as the keyboard map names it, "Thai"
  std::string layout;   // "th"
  std::string variant;  // empty for the layout's own
  std::string id;       // see input_source_id

  bool operator==(const InputSource&) const = default;
};

class KeyboardLayouts {
 public:
  // Opens a connection of its own; fails without XKB.
  static std::expected<std::unique_ptr<KeyboardLayouts>, std::string> open();

  // The groups of the keyboard, in order. Any thread.
  std::vector<InputSource> enabled_sources();
  // The group active now.
  int active_group();
  // Locks the keyboard to `group`, for every application; false when the
  // keyboard has no such group.
  bool select(int group);

 private:
  explicit KeyboardLayouts(DisplayPtr display) : display_(std::move(display)) {}

  std::mutex mutex_;  // guards the connection
  DisplayPtr display_;
};

}  // namespace quillora::x11
