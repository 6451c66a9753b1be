// How the windows look on the desktop beside their pages: the application's
// icon, and the shape of a transparent window on a screen without a
// compositor. Not for use outside src/shell/gtk.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>

namespace quillora::gtk {

// The logo in the sizes desktops ask for, largest last; empty when the PNG
// cannot be read. Free it with free_icons.
GList* application_icons(std::string_view png);
void free_icons(GList* icons);

// Gives the window the icons once it exists on the display, override-
// redirect windows too, which GTK itself leaves without one.
void show_icons_on(GtkWidget* window, GList* icons);

// Where nothing blends a transparent window with the desktop, its clear
// pixels show black. This keeps the window's X11 shape to what its page
// draws there: after the window is mapped, moved or resized, or its page
// drawn, it takes a few pictures of the page (which may still be drawing or
// fading in; more follow while they change) and cuts the window to the
// pixels at least half as opaque as the page's most opaque one (a shadow or
// an edge's fringe would show dark).
// Until the first picture the window shows nothing, and so again each time
// it is shown, with a compositor too. With a compositor the window otherwise
// keeps its whole shape.
class DrawnShape {
 public:
  DrawnShape(GtkWidget* window, WebKitWebView* view);
  ~DrawnShape();
  DrawnShape(const DrawnShape&) = delete;
  DrawnShape& operator=(const DrawnShape&) = delete;

 private:
  static void on_realize(GtkWidget*, gpointer self);
  static gboolean on_map_or_move(GtkWidget*, GdkEvent*, gpointer self);
  static void on_unmap(GtkWidget*, gpointer self);
  static void on_allocate(GtkWidget*, GdkRectangle*, gpointer self);
  static gboolean on_draw(GtkWidget*, cairo_t*, gpointer self);
  static gboolean on_timer(gpointer self);
  static void on_snapshot(GObject* view, GAsyncResult* result, gpointer self);
  bool composited() const;
  // Cuts the window to nothing.
  void show_nothing();
  void request();
  // Applies the shape unless it is the one in force (then false); none: the
  // whole window.
  bool set_shape(cairo_region_t* region);
  bool pictures_pending() const;
  void apply(cairo_surface_t* picture);

  GtkWidget* window_;
  WebKitWebView* view_;
  GCancellable* cancel_;
  static constexpr int kPictures = 3;
  guint timers_[kPictures] = {};
  bool shaped_ = false;
  int empty_pictures_ = 0;  // pictures of nothing in a row
  bool awaiting_picture_ = false;  // hidden since the last picture
  cairo_region_t* shape_ = nullptr;  // the shape in force while shaped_
};

}  // namespace quillora::gtk
