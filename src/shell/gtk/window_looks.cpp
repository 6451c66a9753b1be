#include "shell/gtk/window_looks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace quillora::gtk {
namespace {

// Larger icons would not fit the window property the desktop reads them from.
constexpr std::array<int, 7> kIconSizes = {16, 24, 32, 48, 64, 128, 256};

// After a change: soon, once a fade-in is over, and once more for a page
// that was busy.
constexpr std::array<guint, 3> kPictureDelaysMs = {50, 300, 1000};
// While the pictures still change, or show nothing yet (a page slow to
// draw on a busy machine), another follows this much later; pictures of
// nothing at most this many times in a row.
constexpr guint kFollowUpDelayMs = 300;
constexpr int kEmptyPictures = 20;

// The pixels at least half as opaque as the most opaque one, in the
// window's (logical) coordinates.
cairo_region_t* drawn_region(cairo_surface_t* picture, int window_width) {
  cairo_region_t* region = cairo_region_create();
  cairo_surface_flush(picture);
  const unsigned char* data = cairo_image_surface_get_data(picture);
  if (!data || cairo_image_surface_get_format(picture) != CAIRO_FORMAT_ARGB32) return region;
  const int width = cairo_image_surface_get_width(picture);
  const int height = cairo_image_surface_get_height(picture);
  const int stride = cairo_image_surface_get_stride(picture);
  const auto alpha = [&](int x, int y) {
    return reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride)[x] >> 24;
  };
  std::uint32_t most = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) most = std::max(most, alpha(x, y));
  }
  if (most == 0) return region;
  const std::uint32_t least = (most + 1) / 2;
  const double scale = window_width > 0 ? static_cast<double>(width) / window_width : 1.0;
  const auto logical = [scale](int pixel, bool end) {
    const double at = pixel / scale;
    return static_cast<int>(end ? std::ceil(at) : std::floor(at));
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width;) {
      if (alpha(x, y) < least) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < width && alpha(x, y) >= least) ++x;
      const cairo_rectangle_int_t run{logical(start, false), logical(y, false),
                                      logical(x, true) - logical(start, false), logical(y + 1, true) - logical(y, false)};
      cairo_region_union_rectangle(region, &run);
    }
  }
  return region;
}

void icons_on_realize(GtkWidget* window, gpointer icons) {
  if (GdkWindow* shown = gtk_widget_get_window(window)) gdk_window_set_icon_list(shown, static_cast<GList*>(icons));
}

}  // namespace

GList* application_icons(std::string_view png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  const bool read = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* logo = read && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  GList* icons = nullptr;
  if (logo) {
    for (const int size : kIconSizes) {
      GdkPixbuf* icon = gdk_pixbuf_get_width(logo) == size && gdk_pixbuf_get_height(logo) == size
                            ? GDK_PIXBUF(g_object_ref(logo))
                            : gdk_pixbuf_scale_simple(logo, size, size, GDK_INTERP_HYPER);
      if (icon) icons = g_list_append(icons, icon);
    }
  }
  g_object_unref(loader);
  return icons;
}

void free_icons(GList* icons) { g_list_free_full(icons, g_object_unref); }

void show_icons_on(GtkWidget* window, GList* icons) {
  if (!icons) return;
  if (!GTK_IS_WINDOW(window)) return;
  gtk_window_set_icon_list(GTK_WINDOW(window), icons);
  g_signal_connect_after(window, "realize", G_CALLBACK(&icons_on_realize), icons);
  if (gtk_widget_get_realized(window)) icons_on_realize(window, icons);
}

DrawnShape::DrawnShape(GtkWidget* window, WebKitWebView* view)
    : window_(window), view_(view), cancel_(g_cancellable_new()) {
  g_signal_connect_after(window_, "realize", G_CALLBACK(&on_realize), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(&on_map_or_move), this);
  g_signal_connect(window_, "unmap", G_CALLBACK(&on_unmap), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(&on_map_or_move), this);
  g_signal_connect(view_, "size-allocate", G_CALLBACK(&on_allocate), this);
  g_signal_connect_after(view_, "draw", G_CALLBACK(&on_draw), this);
}

DrawnShape::~DrawnShape() {
  for (const guint timer : timers_) {
    if (timer) g_source_remove(timer);
  }
  g_cancellable_cancel(cancel_);
  g_object_unref(cancel_);
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  if (shape_) cairo_region_destroy(shape_);
}

bool DrawnShape::composited() const { return gdk_screen_is_composited(gtk_widget_get_screen(window_)); }

bool DrawnShape::set_shape(cairo_region_t* region) {
  if (!region && !shaped_) return false;
  if (region && shaped_ && shape_ && cairo_region_equal(region, shape_)) return false;
  gtk_widget_shape_combine_region(window_, region);
  // GDK hands the shape to the X server only when it next paints the window,
  // and a shape that just takes pixels away asks for no paint: without one,
  // the window would keep its old shape until its page happened to redraw.
  gtk_widget_queue_draw(window_);
  if (shape_) cairo_region_destroy(shape_);
  shape_ = region ? cairo_region_copy(region) : nullptr;
  shaped_ = region != nullptr;
  return true;
}

bool DrawnShape::pictures_pending() const {
  return std::ranges::any_of(timers_, [](guint timer) { return timer != 0; });
}

void DrawnShape::on_realize(GtkWidget*, gpointer self) {
  auto* shape = static_cast<DrawnShape*>(self);
  if (!shape->composited()) shape->show_nothing();
}

// A window shown again shows nothing until a picture of its page, with a
// compositor too: until its page draws anew, the window holds the last
// drawing it got before it was hidden (a glow over another word, part-way
// through), which would flash up at its new place.
void DrawnShape::on_unmap(GtkWidget*, gpointer self) {
  auto* shape = static_cast<DrawnShape*>(self);
  shape->awaiting_picture_ = true;
  shape->show_nothing();
}

void DrawnShape::show_nothing() {
  cairo_region_t* nothing = cairo_region_create();
  set_shape(nothing);
  cairo_region_destroy(nothing);
}

gboolean DrawnShape::on_map_or_move(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<DrawnShape*>(self)->request();
  return FALSE;
}

void DrawnShape::on_allocate(GtkWidget*, GdkRectangle*, gpointer self) { static_cast<DrawnShape*>(self)->request(); }

gboolean DrawnShape::on_draw(GtkWidget*, cairo_t*, gpointer self) {
  static_cast<DrawnShape*>(self)->request();
  return FALSE;
}

void DrawnShape::request() {
  if (composited() && !awaiting_picture_) {
    set_shape(nullptr);
    return;
  }
  empty_pictures_ = 0;
  // A series under way covers this change too.
  if (pictures_pending()) return;
  for (int i = 0; i < kPictures; ++i) timers_[i] = g_timeout_add(kPictureDelaysMs[i], &on_timer, this);
}

gboolean DrawnShape::on_timer(gpointer self) {
  auto* shape = static_cast<DrawnShape*>(self);
  for (guint& timer : shape->timers_) {
    if (timer == g_source_get_id(g_main_current_source())) timer = 0;
  }
  if (gtk_widget_get_mapped(shape->window_)) {
    webkit_web_view_get_snapshot(shape->view_, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND, shape->cancel_, &on_snapshot, shape);
  }
  return G_SOURCE_REMOVE;
}

void DrawnShape::on_snapshot(GObject* view, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  cairo_surface_t* picture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!picture) {
    // Cancelled: the window is gone, and so is `self`. Otherwise the window
    // is better shown whole than not at all.
    const bool gone = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_error_free(error);
    if (!gone) {
      auto* shape = static_cast<DrawnShape*>(self);
      shape->awaiting_picture_ = false;
      shape->set_shape(nullptr);
    }
    return;
  }
  static_cast<DrawnShape*>(self)->apply(picture);
  cairo_surface_destroy(picture);
}

void DrawnShape::apply(cairo_surface_t* picture) {
  awaiting_picture_ = false;
  if (composited()) {
    set_shape(nullptr);
    return;
  }
  cairo_region_t* region = drawn_region(picture, gtk_widget_get_allocated_width(GTK_WIDGET(view_)));
  const bool changed = set_shape(region);
  const bool empty = cairo_region_is_empty(region);
  cairo_region_destroy(region);
  empty_pictures_ = empty ? empty_pictures_ + 1 : 0;
  // A window cut to little or nothing may never be drawn again, so no
  // drawing would ask for the next picture.
  if ((changed || (empty && empty_pictures_ < kEmptyPictures)) && !pictures_pending()) {
    timers_[0] = g_timeout_add(kFollowUpDelayMs, &on_timer, this);
  }
}

}  // namespace quillora::gtk
