/*
 * The screen is read from the root window, so a window's picture is what is visible at its place,
 * overlapping windows included. A window is first located in root coordinates and clipped to the
 * screen, then its pixels are fetched, optionally saved, and reduced to a set of distinct colours.
 */
#include "support/screenshot.h"

#include <algorithm>
#include <fstream>
#include <set>

#include <X11/Xutil.h>

namespace quillora::testing {

std::vector<unsigned long> screen_pixels(Display* display, int x, int y, int width, int height,
                                         const std::filesystem::path& picture) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, width, height, AllPlanes, ZPixmap);
  if (!image) return {};
  std::vector<unsigned long> pixels;
  // Widened before multiplying, so the product is not computed in int.
  pixels.reserve(static_cast<std::size_t>(width) * height);
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) pixels.push_back(XGetPixel(image, column, row) & 0xffffff);
  }
  XDestroyImage(image);
  if (!picture.empty()) {
    std::ofstream out(picture, std::ios::binary);
    // Binary PPM: a text header with the size and the highest channel value, then three bytes per
    // pixel in red, green, blue order.
    out << "P6\n" << width << " " << height << "\n255\n";
    for (const unsigned long pixel : pixels) {
      const char rgb[3] = {static_cast<char>((pixel >> 16) & 0xff), static_cast<char>((pixel >> 8) & 0xff),
                           static_cast<char>(pixel & 0xff)};
      out.write(rgb, 3);
    }
  }
  return pixels;
}

std::size_t screenshot_colours(Display* display, ::Window window, const std::filesystem::path& picture,
                               int from_row) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes)) return 0;
  const ::Window root = DefaultRootWindow(display);
  int x = 0;
  int y = 0;
  ::Window child = 0;
  if (!XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child)) return 0;
  // The part on the screen: the window's invisible shadow may reach past its edge.
  const int left = std::max(x, 0);
  const int top = std::max(y, 0);
  // Measured from the unclipped `x`: a window at -10 that is 300 wide leaves 290 columns from 0.
  // XGetImage reports an error for a rectangle that leaves the screen.
  const int width = std::min(x + attributes.width, DisplayWidth(display, DefaultScreen(display))) - left;
  const int height = std::min(y + attributes.height, DisplayHeight(display, DefaultScreen(display))) - top;
  if (width <= 0 || height <= 0) return 0;
  const auto pixels = screen_pixels(display, left, top, width, height, picture);
  if (pixels.empty()) return 0;
  // Rows are stored one after another, so skipping 30 rows of 200 pixels skips 6000 entries. A
  // `from_row` past the bottom is capped, leaving no pixels and a count of 0.
  const auto counted = pixels.begin() + static_cast<std::ptrdiff_t>(std::min(from_row, height)) * width;
  const std::set<unsigned long> colours(counted, pixels.end());
  return colours.size();
}

}  // namespace quillora::testing
