#include "support/screenshot.h"

#include <algorithm>
#include <fstream>
#include <set>

#include <X11/Xutil.h>

namespace quillora::testing {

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
  const int width = std::min(x + attributes.width, DisplayWidth(display, DefaultScreen(display))) - left;
  const int height = std::min(y + attributes.height, DisplayHeight(display, DefaultScreen(display))) - top;
  if (width <= 0 || height <= 0) return 0;
  XImage* image = XGetImage(display, root, left, top, width, height, AllPlanes, ZPixmap);
  if (!image) return 0;
  std::set<unsigned long> colours;
  std::ofstream out(picture, std::ios::binary);
  out << "P6\n" << image->width << " " << image->height << "\n255\n";
  for (int row = 0; row < image->height; ++row) {
    for (int column = 0; column < image->width; ++column) {
      const unsigned long pixel = XGetPixel(image, column, row);
      if (row >= from_row) colours.insert(pixel);
      const char rgb[3] = {static_cast<char>((pixel >> 16) & 0xff), static_cast<char>((pixel >> 8) & 0xff),
                           static_cast<char>(pixel & 0xff)};
      out.write(rgb, 3);
    }
  }
  XDestroyImage(image);
  return colours.size();
}

}  // namespace quillora::testing
