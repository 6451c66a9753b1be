/*
 * Decodes PNG bytes with libpng's simplified API, which reads the header first and then the
 * pixels.
 */
#include "app/tray_icon.h"

#include <png.h>

#include "embedded/tray_icon_png.h"

namespace quillora {

std::optional<TrayIcon> decode_png_icon(std::string_view png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  // PNG_IMAGE_SIZE depends on the format set above: four bytes a pixel, so 22 x 22 needs 1936.
  TrayIcon icon{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, icon.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return icon;
}

std::string_view embedded_tray_icon_png() { return embedded::tray_icon_png(); }

}  // namespace quillora
