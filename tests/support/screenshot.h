// What a window shows on the test's X11 display.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

// Last: Xlib defines names such as None and Bool as macros.
#include <X11/Xlib.h>

namespace quillora::testing {

// The number of colours in the part of `window` on the screen, counted from
// its row `from_row` down (0: the whole window), as the screen shows it; the
// whole part is kept as a picture (PPM) at `picture` for a person to look
// at. 0 when the window cannot be read.
// The pixels of the screen's rectangle at (`x`, `y`), row by row, as
// 0xRRGGBB; kept as a picture (PPM) at `picture` when one is named. Empty
// when the screen cannot be read there.
std::vector<unsigned long> screen_pixels(Display* display, int x, int y, int width, int height,
                                         const std::filesystem::path& picture = {});

std::size_t screenshot_colours(Display* display, ::Window window, const std::filesystem::path& picture,
                               int from_row = 0);

}  // namespace quillora::testing
