// The built web UI in the real shell under a virtual X11 display: the main
// window draws its first view, the settings the page keeps reach the native
// side through the bridge at the next start, a tap on the window's drag area
// leaves it in place, and the glow leaves the word it frames readable.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/app_context.h"
#include "shell/gtk/gtk_backend.h"
#include "support/child_process.h"
#include "support/eventually.h"
#include "support/main_thread.h"
#include "support/temp_home.h"
#include "support/xvfb.h"

// Last: Xlib defines names such as None and Bool as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "support/screenshot.h"
#include "support/x11_windows.h"

namespace quillora::testing {
namespace {

const auto* const kDisplay = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

constexpr auto kPatience = std::chrono::seconds(60);

// The commands the views call at start, answered as the application would;
// `update_settings` calls are kept for the test.
class StartupCommands {
 public:
  explicit StartupCommands(Json settings) : settings_(std::move(settings)) {}

  bool handle(CommandCall& call) {
    if (call.name == "get_settings") {
      call.reply.resolve(dump_compact(settings_));
    } else if (call.name == "update_settings") {
      {
        std::lock_guard lock(mutex_);
        pushed_.push_back(call.args.value("settings", Json()));
      }
      changed_.notify_all();
      call.reply.resolve(dump_compact(call.args.value("settings", Json())));
    } else if (call.name == "get_gemini_key_status") {
      call.reply.resolve(R"({"configured":false,"hint":null})");
    } else if (call.name == "get_keymap_state") {
      call.reply.resolve(R"({"visible":false,"shifted":false,"opacity":0.82})");
    } else {
      return false;
    }
    return true;
  }

  std::optional<Json> wait_for_push() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kPatience, [&] { return !pushed_.empty(); })) return std::nullopt;
    return pushed_.front();
  }

 private:
  Json settings_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Json> pushed_;
};

class WebUi : public ::testing::Test {
 protected:
  // Runs the shell with the built-in configuration until `script`, on a
  // driver thread, is done.
  void run_with(StartupCommands& commands, const std::function<void(GtkBackend&)>& script) {
    auto created = GtkBackend::create(default_gtk_backend_options(0, nullptr));
    ASSERT_TRUE(created) << created.error();
    std::unique_ptr<GtkBackend> backend = std::move(*created);
    backend->set_command_handler([&](CommandCall& call) { return commands.handle(call); });
    // Below the small windows, which all start at the top left here.
    backend->set_setup_hook([&backend]() { return backend->window(kMainWindow)->set_position({0, 300}); });
    ASSERT_TRUE(backend->build(build_app_context()));
    std::thread driver([&] {
      script(*backend);
      const auto deadline = std::chrono::steady_clock::now() + kPatience;
      while (!backend->request_exit(0) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    const auto code = backend->run({});
    driver.join();
    ASSERT_TRUE(code) << code.error();
  }

  TempHome home;
};

TEST_F(WebUi, TheMainWindowDrawsAndTheKeptSettingsArePushedAtTheNextStart) {
  // First start: nothing kept, so the views take the native side's settings
  // (an older page's mode, which the page reads as the High level) and keep them.
  StartupCommands first(Json{{"ai_mode", "ollama"}, {"ollama_model", "typhoon-4b"}});
  run_with(first, [&](GtkBackend&) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    ::Window main = 0;
    std::size_t colours = 0;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline && colours < 16) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!main) main = find_window(display, "Quillora");
      if (main) colours = screenshot_colours(display, main, "main_window.ppm", 60);
    }
    XCloseDisplay(display);
    EXPECT_GE(colours, 16u) << "the main window shows no view (main_window.ppm)";
  });

  StartupCommands second(Json::object());
  run_with(second, [&](GtkBackend&) {
    const auto pushed = second.wait_for_push();
    ASSERT_TRUE(pushed) << "no view pushed its settings";
    EXPECT_EQ((*pushed)["ai_mode"], "ollama_smart");
    EXPECT_EQ((*pushed)["ollama_model"], "scb10x/typhoon2.1-gemma3-4b");
    EXPECT_EQ((*pushed)["auto_fix_on_space"], true);
  });
}


// Whether the page of the window titled `title` has loaded: an event sent
// before would find no one listening.
bool page_loaded(GtkBackend& backend, const std::string& title) {
  bool loaded = false;
  on_main_thread(backend, [&] {
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
      const char* name = gtk_window_get_title(GTK_WINDOW(item->data));
      GtkWidget* view = gtk_bin_get_child(GTK_BIN(item->data));
      if (name && title == name && view && WEBKIT_IS_WEB_VIEW(view)) {
        loaded = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view)) && !webkit_web_view_is_loading(WEBKIT_WEB_VIEW(view));
      }
    }
    g_list_free(toplevels);
  });
  return loaded;
}

// Where the main window's page sits on the screen: its top left.
std::pair<int, int> page_origin(GtkBackend& backend) {
  std::pair<int, int> origin{-1, -1};
  on_main_thread(backend, [&] {
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
      GtkWidget* window = GTK_WIDGET(item->data);
      if (!gtk_widget_get_mapped(window) || !gtk_window_get_titlebar(GTK_WINDOW(window))) continue;
      int x = 0;
      int y = 0;
      int within_x = 0;
      int within_y = 0;
      gdk_window_get_origin(gtk_widget_get_window(window), &x, &y);
      gtk_widget_translate_coordinates(gtk_bin_get_child(GTK_BIN(window)), window, 0, 0, &within_x, &within_y);
      origin = {x + within_x, y + within_y};
    }
    g_list_free(toplevels);
  });
  return origin;
}

std::pair<int, int> screen_position(Display* display, ::Window window) {
  int x = 0;
  int y = 0;
  ::Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  return {x, y};
}

void pointer_to(Display* display, int x, int y) {
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XSync(display, False);
}

void button(Display* display, bool down) {
  XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
  XSync(display, False);
}

bool window_manager_running(Display* display) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const bool found = XGetWindowProperty(display, DefaultRootWindow(display),
                                        XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False,
                                        AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
                     data && count == 1;
  if (data) XFree(data);
  return found;
}

// The page asks for a drag on the press and gets it a while later: after a
// tap (press and release back to back) the button is up by then, and the
// window manager must not be left moving the window until the next click.
TEST_F(WebUi, ATapOnTheDragAreaLeavesTheWindowInPlaceWhileAHeldPressDragsIt) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const ChildProcess window_manager({"openbox", "--sm-disable"});
  ASSERT_TRUE(eventually([&] { return window_manager_running(display); }));
  StartupCommands commands(Json::object());
  run_with(commands, [&](GtkBackend& backend) {
    ::Window main = 0;
    ASSERT_TRUE(eventually([&] {
      return (main = find_window(display, "Quillora")) != 0 && screenshot_colours(display, main, "drag.ppm", 60) >= 16;
    }));
    const auto [page_x, page_y] = page_origin(backend);
    // The top bar's empty left part.
    const int grip_x = page_x + 40;
    const int grip_y = page_y + 20;
    const auto start = screen_position(display, main);

    pointer_to(display, grip_x, grip_y);
    button(display, true);
    button(display, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // The next click, away from the window.
    pointer_to(display, 1100, 150);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    button(display, true);
    button(display, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(screen_position(display, main), start) << "the window moved after a tap";

    // Held: the window follows the pointer from where the drag began.
    pointer_to(display, grip_x, grip_y);
    button(display, true);
    pointer_to(display, grip_x + 1, grip_y + 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    for (int step = 1; step <= 10; ++step) {
      pointer_to(display, grip_x + 1 + 12 * step, grip_y + 1 + 9 * step);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    button(display, false);
    std::pair<int, int> moved;
    EXPECT_TRUE(eventually([&] {
      moved = screen_position(display, main);
      return std::abs(moved.first - start.first - 120) <= 2 && std::abs(moved.second - start.second - 90) <= 2;
    }, std::chrono::seconds(10))) << "dragged from " << start.first << "," << start.second << " to " << moved.first
                                  << "," << moved.second;
  });
  XCloseDisplay(display);
}

// A pattern of dark strokes on white, as a word is drawn, kept by the X
// server so that it comes back whenever a window over it goes.
::Window show_word(Display* display, int x, int y, int width, int height) {
  const int screen = DefaultScreen(display);
  const Pixmap pattern = XCreatePixmap(display, DefaultRootWindow(display), width, height, DefaultDepth(display, screen));
  GC gc = XCreateGC(display, pattern, 0, nullptr);
  XSetForeground(display, gc, 0xffffff);
  XFillRectangle(display, pattern, gc, 0, 0, width, height);
  XSetForeground(display, gc, 0x202020);
  for (int stroke = 2; stroke + 2 < width; stroke += 6) XFillRectangle(display, pattern, gc, stroke, 3, 2, height - 6);
  XFreeGC(display, gc);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixmap = pattern;
  const ::Window word = XCreateWindow(display, DefaultRootWindow(display), x, y, width, height, 0, CopyFromParent,
                                      InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixmap, &attributes);
  XMapWindow(display, word);
  XSync(display, False);
  XFreePixmap(display, pattern);
  return word;
}

// The glow lies over a word the user is reading: it frames the word while
// it plays, never covers it, and leaves nothing behind once it is hidden.
TEST_F(WebUi, TheGlowFramesTheWordLeavesItReadableAndLeavesNothingBehind) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  // The program's margin around the text, and the word's place.
  constexpr int kPad = 18;
  constexpr int kX = 600;
  constexpr int kY = 100;
  constexpr int kWidth = 140;
  constexpr int kHeight = 28;
  const ::Window word = show_word(display, kX, kY, kWidth, kHeight);
  const auto area = [&](const std::string& picture) {
    return screen_pixels(display, kX - kPad, kY - kPad, kWidth + 2 * kPad, kHeight + 2 * kPad, picture);
  };
  constexpr int kAreaWidth = kWidth + 2 * kPad;
  const auto in_word = [&](std::size_t index) {
    const int column = static_cast<int>(index % kAreaWidth) - kPad;
    const int row = static_cast<int>(index / kAreaWidth) - kPad;
    return column >= 0 && column < kWidth && row >= 0 && row < kHeight;
  };
  StartupCommands commands(Json::object());
  run_with(commands, [&](GtkBackend& backend) {
    ::Window main = 0;
    ASSERT_TRUE(eventually([&] {
      return (main = find_window(display, "Quillora")) != 0 && screenshot_colours(display, main, "glow_main.ppm", 60) >= 16;
    }));
    ASSERT_TRUE(eventually([&] { return page_loaded(backend, "Quillora Glow"); }));
    std::vector<unsigned long> before;
    // Two glows in a row, as the program plays them: the window placed over
    // the word, the view told to play, the window hidden after 1.8 s.
    int seq = 0;
    const auto play = [&](const std::string& screen) {
      ++seq;
      before = area("glow_" + screen + "_before.ppm");
      ASSERT_FALSE(before.empty());
      on_main_thread(backend, [&] {
        Window* glow = backend.window(kGlowWindow);
        (void)glow->set_size({kWidth + 2.0 * kPad, kHeight + 2.0 * kPad});
        (void)glow->set_position({kX - 1.0 * kPad, kY - 1.0 * kPad});
        (void)glow->show();
      });
      ASSERT_TRUE(backend.emit_to(kGlowWindow, "glow-show", {{"seq", seq}, {"pad", kPad}}));
      const auto shown_at = std::chrono::steady_clock::now();
      std::size_t most_framed = 0;
      std::vector<std::string> covered;  // pictures in which the word is not as it was
      int picture = 0;
      while (std::chrono::steady_clock::now() - shown_at < std::chrono::milliseconds(1800)) {
        const std::string name = "glow_" + screen + "_" + std::to_string(seq) + "_" + std::to_string(picture++) + ".ppm";
        const auto now = area(name);
        ASSERT_EQ(now.size(), before.size());
        std::size_t framed = 0;
        std::size_t changed = 0;
        for (std::size_t i = 0; i < now.size(); ++i) {
          if (now[i] == before[i]) continue;
          ++(in_word(i) ? changed : framed);
        }
        if (changed > 0) covered.push_back(name + ": " + std::to_string(changed) + " pixels");
        most_framed = std::max(most_framed, framed);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
      }
      EXPECT_TRUE(covered.empty()) << screen << ", glow " << seq << " covers the word in " << covered.size() << " of "
                                   << picture << " pictures, first " << covered.front();
      // At least the frame's length around the word.
      EXPECT_GE(most_framed, std::size_t{2 * (kWidth + kHeight)}) << screen << ", glow " << seq << " never showed";
      on_main_thread(backend, [&] { (void)backend.window(kGlowWindow)->hide(); });
      EXPECT_TRUE(eventually([&] { return area("glow_" + screen + "_after.ppm") == before; }, std::chrono::seconds(5)))
          << screen << ", glow " << seq << " left something behind (glow_" << screen << "_after.ppm)";
    };
    for (int round = 0; round < 2; ++round) play("plain");
    // The same where a compositor blends the window with what lies below.
    const ChildProcess compositor({"xcompmgr"});
    bool composited = false;
    ASSERT_TRUE(eventually([&] {
      on_main_thread(backend, [&] { composited = gdk_screen_is_composited(gdk_screen_get_default()); });
      return composited;
    }));
    for (int round = 0; round < 2; ++round) play("composited");
  });
  XDestroyWindow(display, word);
  XCloseDisplay(display);
}

}  // namespace
}  // namespace quillora::testing
