// The tray icon's image.
#pragma once

#include <optional>
#include <string_view>

#include "shell/tray.h"

namespace quillora {

// PNG bytes as 8-bit RGBA pixels; none when they are not a PNG image.
std::optional<TrayIcon> decode_png_icon(std::string_view png);

// The program's own tray image: a black glyph with a white outline, which
// reads on light and dark panels alike, on transparent ground.
std::string_view embedded_tray_icon_png();

}  // namespace quillora
