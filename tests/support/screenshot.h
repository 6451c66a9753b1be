// What a window shows on the test's X11 display.
#pragma once

#include <cstddef>
#include <filesystem>

// Last: Xlib defines names such as None and Bool as macros.
#include <X11/Xlib.h>

namespace quillora::testing {

// The number of colours in the part of `window` on the screen, counted from
// its row `from_row` down (0: the whole window), as the screen shows it; the
// whole part is kept as a picture (PPM) at `picture` for a person to look
// at. 0 when the window cannot be read.
std::size_t screenshot_colours(Display* display, ::Window window, const std::filesystem::path& picture,
                               int from_row = 0);

}  // namespace quillora::testing
