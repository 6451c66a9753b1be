// The program as the end-to-end tests run it: the real program, updating
// from the manifest address and with the public key given on its command
// line (`--update-endpoint URL --update-pubkey BASE64`), over plain http on
// 127.0.0.1. It also reads commands on standard input, one a line, and
// answers each on standard output with "= " and the result, or "! " and why
// it failed:
//   eval LABEL EXPRESSION  -> the expression's value in the page of the window
//                             LABEL, as JSON ("null" when it has none)
//   origin LABEL           -> "X Y": where the top left corner of the page of
//                             the window LABEL is on the screen
//   tray ITEM              -> the tray menu's item chosen ("ok")
//   quick-panel            -> the quick panel shown and focused, as a left
//                             click on the tray icon does ("ok")
// The shipped program has none of this: only this test target links it.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "app/app.h"
#include "app/app_context.h"
#include "app/program.h"
#include "app/setup.h"

namespace {

using namespace quillora;

std::mutex output_mutex;

void answer(const std::string& line) {
  std::lock_guard lock(output_mutex);
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

void find_web_view(GtkWidget* widget, gpointer found) {
  auto** view = static_cast<WebKitWebView**>(found);
  if (*view) return;
  if (WEBKIT_IS_WEB_VIEW(widget)) {
    *view = WEBKIT_WEB_VIEW(widget);
  } else if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(GTK_CONTAINER(widget), find_web_view, found);
  }
}

// The web view of the window with this label, found by the page it loads;
// main thread only.
WebKitWebView* web_view_of(const std::string& label) {
  std::string page;
  for (const WindowConfig& window : build_app_context().windows) {
    if (window.label == label) page = std::string(kAppOrigin) + window.url;
  }
  WebKitWebView* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item && !found; item = item->next) {
    WebKitWebView* view = nullptr;
    find_web_view(GTK_WIDGET(item->data), &view);
    const gchar* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    if (uri && uri == page) found = view;
  }
  g_list_free(toplevels);
  return found;
}

void evaluated(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    answer(std::string("! ") + (error ? error->message : "the script failed"));
    if (error) g_error_free(error);
    return;
  }
  gchar* json = jsc_value_to_json(value, 0);
  answer("= " + std::string(json ? json : "null"));
  g_free(json);
  g_object_unref(value);
}

void evaluate(const std::string& label, const std::string& expression) {
  WebKitWebView* view = web_view_of(label);
  if (!view) {
    answer("! no window " + label);
    return;
  }
  webkit_web_view_evaluate_javascript(view, expression.c_str(), -1, nullptr, nullptr, nullptr, evaluated, nullptr);
}

void tell_origin(const std::string& label) {
  WebKitWebView* view = web_view_of(label);
  GtkWidget* toplevel = view ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
  GdkWindow* window = toplevel ? gtk_widget_get_window(toplevel) : nullptr;
  int x = 0;
  int y = 0;
  int window_x = 0;
  int window_y = 0;
  if (!window || !gtk_widget_translate_coordinates(GTK_WIDGET(view), toplevel, 0, 0, &x, &y)) {
    answer("! window " + label + " is not shown");
    return;
  }
  gdk_window_get_origin(window, &window_x, &window_y);
  answer("= " + std::to_string(window_x + x) + " " + std::to_string(window_y + y));
}

// On the main thread.
void run_command(App& app, const std::string& line) {
  const auto space = line.find(' ');
  const std::string command = line.substr(0, space);
  const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
  if (command == "eval") {
    const auto split = rest.find(' ');
    evaluate(rest.substr(0, split), split == std::string::npos ? "" : rest.substr(split + 1));
  } else if (command == "origin") {
    tell_origin(rest);
  } else if (command == "tray") {
    tray_menu_handler(app, rest);
    answer("= ok");
  } else if (command == "quick-panel") {
    Window* panel = app.backend().window(kPopoverWindow);
    if (!panel) return answer("! no quick panel");
    (void)panel->show();
    (void)panel->set_focus();
    answer("= ok");
  } else {
    answer("! unknown command " + command);
  }
}

// Read from the descriptor itself: a thread blocked inside stdio's stdin
// would hold its lock, and the program's last flush of every stream would
// wait for it forever.
void read_commands(const AppHandle& handle) {
  std::string buffered;
  char chunk[4096];
  ssize_t got = 0;
  while ((got = ::read(STDIN_FILENO, chunk, sizeof chunk)) > 0) {
    buffered.append(chunk, static_cast<std::size_t>(got));
    for (auto end = buffered.find('\n'); end != std::string::npos; end = buffered.find('\n')) {
      const std::string line = buffered.substr(0, end);
      buffered.erase(0, end + 1);
      const bool running = handle.with_app([&line](App& app) {
        auto posted = app.backend().post_to_main([&app, line] { run_command(app, line); });
        if (!posted) answer("! " + posted.error());
      });
      if (!running) answer("! the program has ended");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  ProgramOptions options;
  std::optional<std::string> endpoint;
  std::optional<std::string> pubkey;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--update-endpoint") endpoint = argv[i + 1];
    if (name == "--update-pubkey") pubkey = argv[i + 1];
  }
  if (endpoint && pubkey) {
    AppUpdateOptions updates = app_update_options();
    updates.config = UpdaterConfig{.endpoints = {*endpoint}, .pubkey = *pubkey};
    updates.updater.allow_loopback_http = true;
    options.updates = std::move(updates);
  }
  options.started = [](App&, const AppHandle& handle) { std::thread([handle] { read_commands(handle); }).detach(); };
  return run_program(argc, argv, std::move(options));
}
