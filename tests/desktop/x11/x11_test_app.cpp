// The application the tests of the real desktop type into and read from:
// a window with an entry, a text view, a password entry, a text view that
// tells the accessibility bus it is a terminal, and a blank area that takes
// keys and shows no text (and tells the bus of none). It reports on
// standard output, one line each: "! ready" once its window has the focus,
// "! key NAME" for every key press it receives, and "= ..." answers to the
// commands it reads on standard input:
//   focus WIDGET            -> "= ok"
//   set WIDGET "json text"  -> "= ok"
//   select WIDGET START END -> "= ok" (character offsets)
//   text WIDGET             -> "= "json text""
//   tail WIDGET N           -> "= "json text"": its last N characters
//   fill view BYTES         -> "= ok": lines of words, BYTES in all, with
//                              the caret after them
//   selection WIDGET        -> "= START END" (character offsets)
//   pid                     -> "= PID"
//   copy "json text"        -> "= ok" (the application owns the clipboard)
//   copy-filled BYTES       -> "= ok": owns the clipboard with a text of
//                              BYTES, "0123456789" over and over
//   clipboard               -> "= "json text"" (what a paste would give)
//   watch view              -> "= ok", then "! text "json text"" at every
//                              change of the text view's text
//   hang MS                 -> "= ok", then nothing at all (keys, commands,
//                              the accessibility bus) for MS milliseconds
//   secret WIDGET on|off    -> "= ok"; the entry becomes a password field or
//                              an ordinary one
//   wm-pid right|wrong|none -> "= ok"; the window's _NET_WM_PID names this
//                              process, another one or none (X11 only:
//                              "= error: no X11 window" on Wayland)
//   frame                   -> "= X Y WIDTH HEIGHT", the window's frame on
//                              the screen, title bar included
//   grow N                  -> "= ok"; N hidden widgets come before the
//                              fields in the accessible tree (0 removes them)
//   open-dialog             -> "= ok", a second window with an entry (the
//                              widget dialog), which gets the focus
//   close-dialog            -> "= ok", that window destroyed
// WIDGET is entry, view, password, terminal, blank (whose text is always
// empty) or dialog. It runs on X11, or as a Wayland client with
// GDK_BACKEND=wayland, where its frame is its own surface's (at 0, 0).
#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace {

GtkWidget* entry = nullptr;
GtkWidget* view = nullptr;
GtkWidget* password = nullptr;
GtkWidget* terminal = nullptr;
GtkWidget* blank = nullptr;
GtkWidget* window = nullptr;
GtkWidget* filler = nullptr;
GtkWidget* dialog = nullptr;
GtkWidget* dialog_entry = nullptr;
bool ready_told = false;

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

GtkWidget* widget_named(const std::string& name) {
  if (name == "entry") return entry;
  if (name == "view") return view;
  if (name == "password") return password;
  if (name == "terminal") return terminal;
  if (name == "blank") return blank;
  if (name == "dialog") return dialog_entry;
  return nullptr;
}

std::string text_of(GtkWidget* widget) {
  if (widget == blank) return "";
  if (!GTK_IS_TEXT_VIEW(widget)) return gtk_entry_get_text(GTK_ENTRY(widget));
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget));
  GtkTextIter start;
  GtkTextIter end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, TRUE);
  std::string result = text;
  g_free(text);
  return result;
}

void on_view_changed(GtkTextBuffer*, gpointer) { say("! text " + nlohmann::json(text_of(view)).dump()); }

std::string run_command(const std::string& line) {
  std::istringstream words(line);
  std::string command;
  std::string name;
  words >> command;
  if (command == "pid") return std::to_string(::getpid());
  if (command == "hang") {
    int milliseconds = 0;
    words >> milliseconds;
    // Ahead of everything else the main loop has to do, once the answer is out.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) {
          g_usleep(static_cast<gulong>(GPOINTER_TO_INT(data)) * 1000);
          return G_SOURCE_REMOVE;
        },
        GINT_TO_POINTER(milliseconds), nullptr);
    return "ok";
  }
  if (command == "wm-pid") {
    std::string which;
    words >> which;
    GdkWindow* toplevel = gtk_widget_get_window(window);
    if (!GDK_IS_X11_WINDOW(toplevel)) return "error: no X11 window";
    Display* display = GDK_WINDOW_XDISPLAY(toplevel);
    const Atom property = XInternAtom(display, "_NET_WM_PID", False);
    if (which == "none") {
      XDeleteProperty(display, GDK_WINDOW_XID(toplevel), property);
    } else {
      // A process the accessibility bus does not know.
      const long pid = which == "right" ? ::getpid() : 999999;
      XChangeProperty(display, GDK_WINDOW_XID(toplevel), property, XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&pid), 1);
    }
    XSync(display, False);
    return "ok";
  }
  if (command == "frame") {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gtk_widget_get_window(window), &frame);
    return std::to_string(frame.x) + " " + std::to_string(frame.y) + " " + std::to_string(frame.width) + " " +
           std::to_string(frame.height);
  }
  if (command == "grow") {
    int count = 0;
    words >> count;
    GList* children = gtk_container_get_children(GTK_CONTAINER(filler));
    for (GList* child = children; child; child = child->next) gtk_widget_destroy(GTK_WIDGET(child->data));
    g_list_free(children);
    // Filled before it joins the window: the accessibility bridge hears of
    // one new child, not of each. In rows of 100, so that no one element
    // has to list thousands of children at once.
    GtkWidget* crowd = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    for (int row = 0; row * 100 < count; ++row) {
      GtkWidget* line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
      for (int i = row * 100; i < count && i < (row + 1) * 100; ++i) {
        gtk_container_add(GTK_CONTAINER(line), gtk_label_new("-"));
      }
      gtk_container_add(GTK_CONTAINER(crowd), line);
    }
    gtk_container_add(GTK_CONTAINER(filler), crowd);
    return "ok";
  }
  if (command == "open-dialog" && !dialog) {
    dialog = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(dialog), "quillora_test_dialog");
    dialog_entry = gtk_entry_new();
    gtk_container_add(GTK_CONTAINER(dialog), dialog_entry);
    gtk_widget_show_all(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
    gtk_widget_grab_focus(dialog_entry);
    return "ok";
  }
  if (command == "close-dialog" && dialog) {
    gtk_widget_destroy(dialog);
    dialog = dialog_entry = nullptr;
    return "ok";
  }
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (command == "copy") {
    std::string rest;
    std::getline(words, rest);
    const std::string text = nlohmann::json::parse(rest).get<std::string>();
    gtk_clipboard_set_text(clipboard, text.c_str(), -1);
    return "ok";
  }
  if (command == "copy-filled") {
    std::size_t bytes = 0;
    words >> bytes;
    std::string text(bytes, '0');
    for (std::size_t i = 0; i < bytes; ++i) text[i] = static_cast<char>('0' + i % 10);
    gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
    return "ok";
  }
  if (command == "clipboard") {
    gchar* text = gtk_clipboard_wait_for_text(clipboard);
    const std::string result = text ? text : "";
    g_free(text);
    return nlohmann::json(result).dump();
  }
  words >> name;
  GtkWidget* widget = widget_named(name);
  if (!widget) return "error: no widget " + name;
  if (command == "watch" && widget == view) {
    g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), "changed", G_CALLBACK(on_view_changed), nullptr);
    return "ok";
  }
  if (command == "focus") {
    gtk_widget_grab_focus(widget);
    return "ok";
  }
  if (command == "secret" && widget != view) {
    std::string on;
    words >> on;
    gtk_entry_set_visibility(GTK_ENTRY(widget), on != "on");
    return "ok";
  }
  if (command == "text") return nlohmann::json(text_of(widget)).dump();
  if (command == "tail") {
    long characters = 0;
    words >> characters;
    const std::string text = text_of(widget);
    const char* start = text.c_str() + text.size();
    for (long i = 0; i < characters && start > text.c_str(); ++i) start = g_utf8_prev_char(start);
    return nlohmann::json(std::string(start)).dump();
  }
  if (command == "fill" && widget == view) {
    std::size_t bytes = 0;
    words >> bytes;
    const std::string line = "the quick brown fox jumps over the lazy dog\n";
    std::string text;
    text.reserve(bytes + line.size());
    while (text.size() + line.size() <= bytes) text += line;
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    gtk_text_buffer_set_text(buffer, text.c_str(), static_cast<gint>(text.size()));
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    gtk_text_buffer_place_cursor(buffer, &end);
    return "ok";
  }
  if (command == "selection") {
    int start = 0;
    int end = 0;
    if (widget == blank) {
      // No text: no selection.
    } else if (GTK_IS_TEXT_VIEW(widget)) {
      GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget));
      GtkTextIter from;
      GtkTextIter to;
      gtk_text_buffer_get_selection_bounds(buffer, &from, &to);
      start = gtk_text_iter_get_offset(&from);
      end = gtk_text_iter_get_offset(&to);
    } else if (!gtk_editable_get_selection_bounds(GTK_EDITABLE(widget), &start, &end)) {
      start = end = gtk_editable_get_position(GTK_EDITABLE(widget));
    }
    return std::to_string(start) + " " + std::to_string(end);
  }
  if (command == "set") {
    std::string rest;
    std::getline(words, rest);
    const std::string text = nlohmann::json::parse(rest).get<std::string>();
    if (widget == blank) {
      // It shows no text.
    } else if (GTK_IS_TEXT_VIEW(widget)) {
      gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget)), text.c_str(), -1);
    } else {
      gtk_entry_set_text(GTK_ENTRY(widget), text.c_str());
    }
    return "ok";
  }
  if (command == "select") {
    int start = 0;
    int end = 0;
    words >> start >> end;
    if (widget == blank) {
      // No text to select.
    } else if (GTK_IS_TEXT_VIEW(widget)) {
      GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget));
      GtkTextIter from;
      GtkTextIter to;
      gtk_text_buffer_get_iter_at_offset(buffer, &from, start);
      gtk_text_buffer_get_iter_at_offset(buffer, &to, end);
      // The insertion mark goes to the end, as a user's selection leaves it.
      gtk_text_buffer_select_range(buffer, &to, &from);
    } else {
      gtk_editable_select_region(GTK_EDITABLE(widget), start, end);
    }
    return "ok";
  }
  return "error: unknown command " + command;
}

gboolean on_input(GIOChannel* channel, GIOCondition, gpointer) {
  gchar* line = nullptr;
  gsize length = 0;
  if (g_io_channel_read_line(channel, &line, &length, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  std::string text(line, length);
  g_free(line);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  say("= " + run_command(text));
  return G_SOURCE_CONTINUE;
}

gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer) {
  const gchar* name = gdk_keyval_name(event->keyval);
  say(std::string("! key ") + (name ? name : "?"));
  return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer) {
  if (!ready_told) {
    ready_told = true;
    say("! ready");
  }
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  // X11 unless GDK_BACKEND asks for Wayland.
  gdk_set_allowed_backends("x11,wayland");
  gtk_init(&argc, &argv);
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "quillora_test_app");
  gtk_window_set_default_size(GTK_WINDOW(window), 600, 400);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  entry = gtk_entry_new();
  view = gtk_text_view_new();
  gtk_widget_set_vexpand(view, TRUE);
  password = gtk_entry_new();
  gtk_entry_set_visibility(GTK_ENTRY(password), FALSE);
  gtk_entry_set_input_purpose(GTK_ENTRY(password), GTK_INPUT_PURPOSE_PASSWORD);
  // Never shown: its widgets are in the accessible tree all the same.
  filler = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), filler, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 0);
  // Scrolled, so that a long text keeps the window's size.
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_container_add(GTK_CONTAINER(scrolled), view);
  gtk_box_pack_start(GTK_BOX(box), scrolled, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), password, FALSE, FALSE, 0);
  terminal = gtk_text_view_new();
  gtk_widget_set_size_request(terminal, -1, 60);
  atk_object_set_role(gtk_widget_get_accessible(terminal), ATK_ROLE_TERMINAL);
  gtk_box_pack_start(GTK_BOX(box), terminal, FALSE, FALSE, 0);
  blank = gtk_drawing_area_new();
  gtk_widget_set_size_request(blank, -1, 40);
  gtk_widget_set_can_focus(blank, TRUE);
  gtk_box_pack_start(GTK_BOX(box), blank, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), nullptr);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GIOChannel* input = g_io_channel_unix_new(STDIN_FILENO);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_input, nullptr);
  gtk_widget_show_all(window);
  gtk_widget_hide(filler);
  gtk_widget_grab_focus(entry);
  gtk_main();
  return 0;
}
