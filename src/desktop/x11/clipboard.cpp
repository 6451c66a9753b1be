#include "desktop/x11/clipboard.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <array>
#include <future>

// Last: Xlib defines names such as None and Bool as macros.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace quillora::x11 {
namespace {

constexpr auto kFetchPoll = std::chrono::milliseconds(8);

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

// What the clipboard holds while this program owns it.
struct Offer {
  std::shared_ptr<std::atomic<std::uint64_t>> fetched;
  std::uint64_t generation;
  std::string text;
};

void provide(GtkClipboard*, GtkSelectionData* selection, guint, gpointer data) {
  const auto* offer = static_cast<const Offer*>(data);
  gtk_selection_data_set_text(selection, offer->text.data(), static_cast<gint>(offer->text.size()));
  offer->fetched->store(offer->generation);
}

void withdraw(GtkClipboard*, gpointer data) { delete static_cast<Offer*>(data); }

}  // namespace

struct Clipboard::Impl {
  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    auto* clipboard = static_cast<Clipboard*>(data);
    const auto* event = static_cast<const XEvent*>(xevent);
    if (event->type != clipboard->xfixes_event_base_ + XFixesSelectionNotify) return GDK_FILTER_CONTINUE;
    const auto* notify = reinterpret_cast<const XFixesSelectionNotifyEvent*>(event);
    // This program's own writes are counted as they are made. GDK also
    // knows other programs' windows it has dealt with, as foreign ones.
    GdkWindow* owner =
        notify->owner != 0 ? gdk_x11_window_lookup_for_display(gdk_display_get_default(), notify->owner) : nullptr;
    const bool ours = owner != nullptr && gdk_window_get_window_type(owner) != GDK_WINDOW_FOREIGN;
    // GTK watches the clipboard too, so a change may come twice.
    const std::array<unsigned long, 3> change{static_cast<unsigned long>(notify->subtype), notify->owner,
                                              notify->selection_timestamp};
    if (change == clipboard->last_change_) return GDK_FILTER_CONTINUE;
    clipboard->last_change_ = change;
    if (!ours) ++clipboard->change_count_;
    return GDK_FILTER_CONTINUE;
  }

  static bool write(Clipboard* clipboard, std::string text) {
    static const GtkTargetEntry* targets = nullptr;
    static gint target_count = 0;
    if (!targets) {
      GtkTargetList* list = gtk_target_list_new(nullptr, 0);
      gtk_target_list_add_text_targets(list, 0);
      targets = gtk_target_table_new_from_list(list, &target_count);
      gtk_target_list_unref(list);
    }
    const std::uint64_t generation = ++clipboard->written_;
    auto* offer = new Offer{clipboard->fetched_, generation, std::move(text)};
    GtkClipboard* selection = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!gtk_clipboard_set_with_data(selection, targets, static_cast<guint>(target_count), provide, withdraw, offer)) {
      delete offer;
      return false;
    }
    ++clipboard->change_count_;
    return true;
  }
};

Clipboard::Clipboard(PostToMain post_to_main, Clock& clock) : post_to_main_(std::move(post_to_main)), clock_(clock) {}

std::unique_ptr<Clipboard> Clipboard::create(PostToMain post_to_main, Clock& clock) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  int event_base = 0;
  int error_base = 0;
  if (!XFixesQueryExtension(x, &event_base, &error_base)) return nullptr;
  std::unique_ptr<Clipboard> clipboard(new Clipboard(std::move(post_to_main), clock));
  clipboard->xfixes_event_base_ = event_base;
  XFixesSelectSelectionInput(x, DefaultRootWindow(x), XInternAtom(x, "CLIPBOARD", False),
                             XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                 XFixesSelectionClientCloseNotifyMask);
  gdk_window_add_filter(nullptr, &Impl::filter, clipboard.get());
  return clipboard;
}

Clipboard::~Clipboard() { gdk_window_remove_filter(nullptr, &Impl::filter, this); }

std::optional<std::string> Clipboard::read_text() {
  if (on_main_thread()) {
    gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    if (!text) return std::nullopt;
    std::string result(text);
    g_free(text);
    return result;
  }
  auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
  auto answer = promise->get_future();
  const bool posted = post_to_main_([promise] {
    gtk_clipboard_request_text(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
        [](GtkClipboard*, const gchar* text, gpointer data) {
          auto* waiting = static_cast<std::shared_ptr<std::promise<std::optional<std::string>>>*>(data);
          (*waiting)->set_value(text ? std::optional<std::string>(text) : std::nullopt);
          delete waiting;
        },
        new std::shared_ptr<std::promise<std::optional<std::string>>>(promise));
  });
  if (!posted) return std::nullopt;
  try {
    return answer.get();
  } catch (const std::future_error&) {
    // The main loop ended before the task ran.
    return std::nullopt;
  }
}

bool Clipboard::write_text(std::string text) {
  if (on_main_thread()) return Impl::write(this, std::move(text));
  auto done = std::make_shared<std::promise<bool>>();
  auto written = done->get_future();
  if (!post_to_main_(
          [this, done, text = std::move(text)]() mutable { done->set_value(Impl::write(this, std::move(text))); })) {
    return false;
  }
  try {
    return written.get();
  } catch (const std::future_error&) {
    return false;
  }
}

bool Clipboard::wait_until_fetched(Duration limit) {
  const std::uint64_t wanted = written_;
  const TimePoint deadline = clock_.now() + limit;
  while (*fetched_ != wanted) {
    if (clock_.now() >= deadline) return false;
    clock_.sleep_for(kFetchPoll);
  }
  return true;
}

}  // namespace quillora::x11
