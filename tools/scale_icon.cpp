// Writes a PNG icon scaled to a square size, for the icon theme's sizes of
// the install:  scale_icon <source.png> <size> <out.png>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: scale_icon <source.png> <size> <out.png>\n");
    return 2;
  }
  const int size = std::atoi(argv[2]);
  if (size <= 0) {
    std::fprintf(stderr, "scale_icon: not a size: %s\n", argv[2]);
    return 2;
  }
  GError* error = nullptr;
  GdkPixbuf* icon = gdk_pixbuf_new_from_file_at_scale(argv[1], size, size, FALSE, &error);
  if (icon && gdk_pixbuf_save(icon, argv[3], "png", &error, nullptr)) {
    g_object_unref(icon);
    return 0;
  }
  std::fprintf(stderr, "scale_icon: %s\n", error ? error->message : "cannot scale the icon");
  if (error) g_error_free(error);
  if (icon) g_object_unref(icon);
  return 1;
}
