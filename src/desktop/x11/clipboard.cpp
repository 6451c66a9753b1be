#include "desktop/x11/clipboard.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <array>
#include <cstring>
#include <future>

#include "base/text.h"

// Last: Xlib defines names such as None and Bool as macros.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace quillora::x11 {
namespace {

constexpr auto kFetchPoll = std::chrono::milliseconds(8);
constexpr auto kReadPoll = std::chrono::milliseconds(2);

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

// One conversion of the CLIPBOARD selection to UTF-8 text into a window of
// its own, so that a late answer to an abandoned read can never mix into
// the next one. The text comes in one property or, from a large one, in
// pieces (INCR); either way no more than the limit is taken.
class SelectionRead {
 public:
  SelectionRead(Display* display, Clock& clock) : display_(display), clock_(clock) {
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent, 0,
                            nullptr);
    // Before the request: the pieces of a large text are announced as
    // changes of the property.
    XSelectInput(display_, window_, PropertyChangeMask);
    property_ = XInternAtom(display_, "QUILLORA_CLIPBOARD", False);
    incr_ = XInternAtom(display_, "INCR", False);
  }
  ~SelectionRead() {
    XDestroyWindow(display_, window_);
    XSync(display_, True);
  }
  SelectionRead(const SelectionRead&) = delete;
  SelectionRead& operator=(const SelectionRead&) = delete;

  std::optional<std::string> run(Duration limit, std::size_t max_bytes) {
    deadline_ = clock_.now() + limit;
    XConvertSelection(display_, XInternAtom(display_, "CLIPBOARD", False), XInternAtom(display_, "UTF8_STRING", False),
                      property_, window_, CurrentTime);
    XEvent event{};
    if (!next_event(event, [&](const XEvent& e) { return e.type == SelectionNotify; })) return std::nullopt;
    if (event.xselection.property == 0) return std::nullopt;

    Atom type = 0;
    const std::optional<std::string> first = take_property(max_bytes, type);
    if (!first || type != incr_) return first;
    // A large text: its size (at least) first, then a piece at each
    // deletion of the property, until an empty one.
    long announced = 0;
    if (first->size() < sizeof announced) return std::nullopt;
    std::memcpy(&announced, first->data(), sizeof announced);
    if (announced < 0 || static_cast<unsigned long>(announced) > max_bytes) return std::nullopt;
    std::string text;
    for (;;) {
      if (!next_event(event, [&](const XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.atom == property_ && e.xproperty.state == PropertyNewValue;
          })) {
        return std::nullopt;
      }
      const std::optional<std::string> piece = take_property(max_bytes - text.size(), type);
      if (!piece) return std::nullopt;
      if (piece->empty()) return text;
      text += *piece;
    }
  }

 private:
  // Waits for the event `wanted` until the deadline.
  template <class Wanted>
  bool next_event(XEvent& event, const Wanted& wanted) {
    for (;;) {
      while (XCheckWindowEvent(display_, window_, PropertyChangeMask, &event) ||
             XCheckTypedWindowEvent(display_, window_, SelectionNotify, &event)) {
        if (wanted(event)) return true;
      }
      if (clock_.now() >= deadline_) return false;
      clock_.sleep_for(kReadPoll);
    }
  }

  // The property's bytes, deleted once read; none when it holds more than
  // `max_bytes`, which are then left unread.
  std::optional<std::string> take_property(std::size_t max_bytes, Atom& type) {
    int format = 0;
    unsigned long items = 0;
    unsigned long size = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window_, property_, 0, 0, False, AnyPropertyType, &type, &format, &items, &size,
                           &data) != Success) {
      return std::nullopt;
    }
    if (data != nullptr) XFree(data);
    if (size > max_bytes && type != incr_) return std::nullopt;
    data = nullptr;
    if (XGetWindowProperty(display_, window_, property_, 0, static_cast<long>((size + 3) / 4), True, AnyPropertyType,
                           &type, &format, &items, &size, &data) != Success) {
      return std::nullopt;
    }
    // Xlib gives 32-bit items as longs.
    const std::size_t item_size = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
    const std::size_t bytes = data == nullptr ? 0 : items * item_size;
    std::string taken(reinterpret_cast<const char*>(data), bytes);
    if (data != nullptr) XFree(data);
    XFlush(display_);
    return taken;
  }

  Display* display_;
  Clock& clock_;
  Window window_ = 0;
  Atom property_ = 0;
  Atom incr_ = 0;
  TimePoint deadline_{};
};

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

Clipboard::Clipboard(PostToMain post_to_main, Clock& clock, DisplayPtr reader)
    : post_to_main_(std::move(post_to_main)), clock_(clock), reader_(std::move(reader)) {}

std::unique_ptr<Clipboard> Clipboard::create(PostToMain post_to_main, Clock& clock) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  int event_base = 0;
  int error_base = 0;
  if (!XFixesQueryExtension(x, &event_base, &error_base)) return nullptr;
  auto reader = open_display();
  if (!reader) return nullptr;
  std::unique_ptr<Clipboard> clipboard(new Clipboard(std::move(post_to_main), clock, std::move(*reader)));
  clipboard->xfixes_event_base_ = event_base;
  XFixesSelectSelectionInput(x, DefaultRootWindow(x), XInternAtom(x, "CLIPBOARD", False),
                             XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                 XFixesSelectionClientCloseNotifyMask);
  gdk_window_add_filter(nullptr, &Impl::filter, clipboard.get());
  return clipboard;
}

Clipboard::~Clipboard() { gdk_window_remove_filter(nullptr, &Impl::filter, this); }

std::optional<std::string> Clipboard::read_text() {
  if (on_main_thread()) return std::nullopt;
  std::lock_guard lock(reader_mutex_);
  std::optional<std::string> text = SelectionRead(reader_.get(), clock_).run(kReadLimit, kMaxClipboardTextBytes);
  if (!text) return std::nullopt;
  return sanitize_utf8(*text);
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
