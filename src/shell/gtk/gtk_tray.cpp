/*
 * Puts an icon in the X11 notification area, with a tooltip, a popup menu and mouse reports to the
 * owner. The constructor builds the icon and menu from the spec, which is kept because its
 * callbacks are called later. Button presses and releases both reach one handler, which opens the
 * menu if due and then reports the event; a chosen menu entry reports its id separately. The
 * signals carry a bare pointer to the tray object, so it must stay at its address until its
 * destructor disconnects them.
 */
#include <gdk/gdkx.h>

#include "base/diag.h"
#include "shell/gtk/gtk_internal.h"

// GtkStatusIcon is the tray icon that X11 desktops show; it is deprecated
// only in favour of desktop-specific protocols.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace quillora::gtk {
namespace {

// A tray host (the desktop's notification area) owns this selection.
bool tray_host_present(GdkDisplay* display) {
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(xdisplay));
  // With False the atom is created when absent, so the lookup works even if no tray host has ever
  // run. On default screen 0 the name is _NET_SYSTEM_TRAY_S0; an owner of 0 means that nobody
  // holds the selection.
  return XGetSelectionOwner(xdisplay, XInternAtom(xdisplay, name.c_str(), False)) != 0;
}

}  // namespace

GtkShellTray::GtkShellTray(GtkBackend::Impl& backend, TraySpec spec) : backend_(backend), spec_(std::move(spec)) {
  icon_ = gtk_status_icon_new();
  // The pixels must fill the image exactly at four bytes each: 32 by 32 needs 4096. Otherwise the
  // image is skipped, while the tooltip and menu are still set up.
  if (spec_.icon && spec_.icon->width > 0 && spec_.icon->height > 0 &&
      spec_.icon->rgba.size() == std::size_t{spec_.icon->width} * spec_.icon->height * 4) {
    // g_bytes_new copies the pixels, so the pixbuf doesn't depend on the spec's buffer.
    GBytes* bytes = g_bytes_new(spec_.icon->rgba.data(), spec_.icon->rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8,
                                                  static_cast<int>(spec_.icon->width),
                                                  static_cast<int>(spec_.icon->height),
                                                  static_cast<int>(spec_.icon->width * 4));
    gtk_status_icon_set_from_pixbuf(icon_, pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(bytes);
  }
  gtk_status_icon_set_tooltip_text(icon_, spec_.tooltip.c_str());
  gtk_status_icon_set_title(icon_, spec_.tooltip.c_str());

  menu_ = gtk_menu_new();
  // Takes over the menu's floating reference; the destructor gives it back after destroying the
  // widget.
  g_object_ref_sink(menu_);
  for (const TrayMenuItem& item : spec_.menu) {
    GtkWidget* entry = gtk_menu_item_new_with_label(item.text.c_str());
    // The entry owns this copy of the id and frees it with itself.
    g_object_set_data_full(G_OBJECT(entry), "quillora-item", g_strdup(item.id.c_str()), g_free);
    g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* entry, gpointer self) {
                       auto* tray = static_cast<GtkShellTray*>(self);
                       const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(entry), "quillora-item"));
                       if (tray->spec_.on_menu && id) tray->spec_.on_menu(id);
                     }),
                     this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), entry);
  }
  gtk_widget_show_all(menu_);
  g_signal_connect(icon_, "button-press-event", G_CALLBACK(&on_button), this);
  g_signal_connect(icon_, "button-release-event", G_CALLBACK(&on_button), this);
  gtk_status_icon_set_visible(icon_, TRUE);
  if (!shown_by_desktop()) {
    log_line("no system tray on this desktop: the tray icon cannot be shown; start Quillora again to bring back "
             "its main window");
  }
}

GtkShellTray::~GtkShellTray() {
  // Must come first, so that hiding and releasing the icon can't call back into a half-destroyed
  // object.
  g_signal_handlers_disconnect_by_data(icon_, this);
  gtk_status_icon_set_visible(icon_, FALSE);
  g_object_unref(icon_);
  gtk_widget_destroy(menu_);
  g_object_unref(menu_);
}

ShellResult GtkShellTray::set_title(std::optional<std::string> title) {
  if (!backend_.on_main_thread()) return std::unexpected(std::string("set_title runs on the main thread"));
  // An X11 tray shows no text beside the icon, so the title joins the tooltip.
  const std::string tooltip = title && !title->empty() ? spec_.tooltip + " " + *title : spec_.tooltip;
  // Built from the spec's tooltip each time, so titles replace one another: "App" with "3" gives
  // "App 3", and no title restores "App".
  gtk_status_icon_set_tooltip_text(icon_, tooltip.c_str());
  return {};
}

bool GtkShellTray::shown_by_desktop() const { return tray_host_present(backend_.display); }

void GtkShellTray::popup_menu(guint button, guint32 time) {
  gtk_menu_popup(GTK_MENU(menu_), nullptr, nullptr, gtk_status_icon_position_menu, icon_, button, time);
}

gboolean GtkShellTray::on_button(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
  auto* tray = static_cast<GtkShellTray*>(self);
  MouseButton button = MouseButton::Left;
  if (event->button == GDK_BUTTON_SECONDARY) button = MouseButton::Right;
  if (event->button == GDK_BUTTON_MIDDLE) button = MouseButton::Middle;
  const bool down = event->type != GDK_BUTTON_RELEASE;

  const bool menu_button = tray->spec_.menu_on_left_click ? button == MouseButton::Left : button == MouseButton::Right;
  // A double click also delivers its own event type after the second press; testing for the plain
  // press keeps that event and the release from opening the menu again.
  if (menu_button && event->type == GDK_BUTTON_PRESS) tray->popup_menu(event->button, event->time);

  if (tray->spec_.on_event) {
    TrayEvent tray_event{
        .kind = event->type == GDK_2BUTTON_PRESS ? TrayEventKind::DoubleClick : TrayEventKind::Click,
        .button = button,
        .state = down ? MouseButtonState::Down : MouseButtonState::Up,
        .rect = {},
    };
    GdkRectangle area{};
    if (gtk_status_icon_get_geometry(tray->icon_, nullptr, &area, nullptr)) {
      // Makes the position relative to the primary monitor: x 2000 with an origin of 1920 becomes
      // 80.
      const GdkRectangle origin = tray->backend_.primary_geometry();
      tray_event.rect = {static_cast<double>(area.x - origin.x), static_cast<double>(area.y - origin.y),
                         static_cast<double>(area.width), static_cast<double>(area.height), false};
    }
    tray->spec_.on_event(tray_event);
  }
  return TRUE;
}

}  // namespace quillora::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
