// The real shell under a virtual X11 display: the built-in windows with a
// test page, the bridge, the security policy, storage and key grabs.
#include "shell/gtk/gtk_backend.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <functional>
#include <mutex>
#include <thread>

#include "app/app_context.h"
#include "embedded/test_pages.h"
#include "support/diag_capture.h"
#include "support/eventually.h"
#include "support/fake_http_server.h"
#include "support/main_thread.h"
#include "support/screenshot.h"
#include "support/temp_home.h"
#include "support/xvfb.h"

#include <gtk/gtk.h>

// Last: Xlib defines names such as None and Bool as macros.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

#include "support/x11_windows.h"

namespace quillora::testing {
namespace {

// The variable exists only so that the registration runs during static initialization, before the
// tests start. googletest owns the environment and deletes it.
const auto* const kDisplay = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

// An upper limit, not a delay: waits end as soon as the report arrives, so a generous value only
// slows down failing tests.
constexpr auto kPatience = std::chrono::seconds(60);
// The labels of the built-in windows. wait_until_loaded expects a "loaded" report from each, so a
// label without a window makes it wait out the whole limit.
const std::vector<std::string> kLabels = {"main", "hud", "keymap", "glow", "suggest", "popover"};

// view is the label of the reporting window, and what is either "loaded", an event such as
// "moved", or the name of the task that was finished.
struct Report {
  std::string view;
  std::string what;
  ParsedJson data;  // as the page sent it: compared whatever the key order
};

// What the pages report through the command "report", for the driver
// thread to wait on.
class Reports {
 public:
  // Called from the command handler while the driver thread may be waiting; the mutex covers the
  // list on both sides.
  void add(Report report) {
    std::lock_guard lock(mutex_);
    reports_.push_back(std::move(report));
    changed_.notify_all();
  }
  // Returns the newest matching report and leaves it in the list, because the scan runs to the end
  // and removes nothing. A report that is already there satisfies the wait at once, so a caller
  // repeating a task must call clear() first or it gets the old answer. Gives nullopt when the
  // time runs out.
  std::optional<Report> wait_for(const std::string& view, const std::string& what) {
    std::unique_lock lock(mutex_);
    std::optional<Report> found;
    changed_.wait_for(lock, kPatience, [&] {
      for (const auto& report : reports_) {
        if (report.view == view && report.what == what) found = report;
      }
      return found.has_value();
    });
    return found;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    reports_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Report> reports_;
};

// Keeps the application's real windows, grant and policy and swaps only the pages, so the tests
// exercise the configuration that ships with the program.
AppContext test_context() {
  AppContext context = build_app_context();
  context.assets = embedded::test_pages();
  return context;
}

class GtkShell : public ::testing::Test {
 protected:
  void SetUp() override { start_backend(); }

  // Separate from SetUp so that a test can destroy the backend and start a second one on the same
  // home directory.
  void start_backend() {
    auto created = GtkBackend::create(default_gtk_backend_options(0, nullptr));
    ASSERT_TRUE(created) << created.error();
    backend = std::move(*created);
    // Returning true means the command was taken and its reply is or will be answered. Returning
    // false leaves the answer to the shell, which rejects with the command_not_found_text that the
    // "missing" check expects.
    backend->set_command_handler([this](CommandCall& call) {
      if (call.name == "report") {
        // The whole argument object is kept as data, so task results sit next to the view and what
        // keys.
        reports.add({call.args.value("view", ""), call.args.value("what", ""), call.args});
        call.reply.resolve("null");
        return true;
      }
      if (call.name == "echo") {
        call.reply.resolve(dump_compact(call.args["value"]));
        return true;
      }
      if (call.name == "fail") {
        // Answered later from another thread, as task commands are.
        std::thread([reply = std::move(call.reply)]() mutable { reply.reject("ไม่มีข้อความสำหรับแก้ไข"); }).detach();
        return true;
      }
      return false;
    });
  }

  // Runs the shell on this thread and `script` on a driver thread; the loop
  // ends when the script is done.
  void run_with(const std::function<void()>& script) {
    // The context is built here, before the driver starts, so a script can use the windows from
    // its first line.
    ASSERT_TRUE(backend->build(test_context()));
    // A failed ASSERT in a script returns only from that script, so the exit request below still
    // runs and the loop ends. The driver starts before run(), so an empty script may ask for the
    // exit first; the request is repeated until it is accepted.
    std::thread driver([&] {
      script();
      ASSERT_TRUE(eventually([&] { return backend->request_exit(0).has_value(); }));
    });
    const auto code = backend->run({});
    // Joined before the first ASSERT that could return, because destroying a std::thread that is
    // still joinable terminates the process.
    driver.join();
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(*code, 0);
  }

  void wait_until_loaded() {
    for (const auto& label : kLabels) ASSERT_TRUE(reports.wait_for(label, "loaded")) << label << " never loaded";
  }

  // Sends the page a "run" event and waits for the report that carries the task's name, so the
  // payload must have a "task" string. Gives a null value when no report comes in time. Call
  // reports.clear() before running the same task on the same view again.
  ParsedJson run_task(const std::string& label, Json payload) {
    const std::string task = payload["task"];
    EXPECT_TRUE(backend->emit_to(label, "run", payload));
    auto report = reports.wait_for(label, task);
    EXPECT_TRUE(report) << label << " did not finish " << task;
    return report ? report->data : ParsedJson();
  }

  // A write reaches the other views' storage a little later.
  bool stored_in(const std::string& label, const std::string& value) {
    // The storage is read again on each attempt, and the list is cleared first, since otherwise
    // the first answer would be returned every time. This also throws away the "loaded" reports.
    return eventually([&] {
      reports.clear();
      return run_task(label, {{"task", "read"}})["value"] == value;
    });
  }

  // The order matters: members are destroyed from last to first, so the backend goes while the
  // reports its handler writes to, the captured diagnostics and the home directory still exist.
  TempHome home;
  DiagCapture diag;
  Reports reports;
  std::unique_ptr<GtkBackend> backend;
};

TEST_F(GtkShell, EveryWindowLoadsThePageUnderItsPolicy) {
  run_with([&] {
    wait_until_loaded();
    for (const auto& label : kLabels) {
      // The report is still in the list from wait_until_loaded, so this returns at once.
      const auto loaded = reports.wait_for(label, "loaded");
      EXPECT_EQ(loaded->data["inline"], true) << label << ": the page's own inline script ran";
      EXPECT_EQ(loaded->data["unhashed"], false) << label << ": an inline script without its digest ran";
    }
  });
}

TEST_F(GtkShell, CommandsResolveWithTheirValueAndRejectWithTheirText) {
  run_with([&] {
    wait_until_loaded();
    const ParsedJson result = run_task("main", {{"task", "commands"}});
    // Text outside ASCII, a fraction and a null go through the page, the bridge and back, which
    // covers the encoding in both directions.
    EXPECT_EQ(result["echo"], (Json{{"ok", true}, {"value", {"ข", 1.5, nullptr}}}));
    EXPECT_EQ(result["fail"], (Json{{"ok", false}, {"error", "ไม่มีข้อความสำหรับแก้ไข"}, {"string", true}}));
    EXPECT_EQ(result["missing"]["error"], command_not_found_text("no_such_command"));
  });
}

TEST_F(GtkShell, MalformedMessagesAreAnsweredNeverFatal) {
  run_with([&] {
    wait_until_loaded();
    const ParsedJson result = run_task("main", {{"task", "malformed"}});
    // Five unreadable messages must give five answers: a message that got none would leave the
    // page's promise pending for good.
    ASSERT_EQ(result["answers"].size(), 5u) << result.dump();
    for (const auto& answer : result["answers"]) {
      EXPECT_EQ(answer, (Json{{"ok", false}, {"error", "unreadable message"}, {"string", true}})) << result.dump();
    }
    // This message has a readable name, so the error can say which argument is at fault. Only the
    // start is compared, as the text goes on with a byte position that depends on how the page
    // wrote the message.
    EXPECT_TRUE(result["surrogate"]["error"].get<std::string>().starts_with(
        "invalid args `value` for command `echo`: a lone surrogate in a string"))
        << result.dump();
  });
}

TEST_F(GtkShell, AnEventToOneWindowReachesOnlyItsView) {
  run_with([&] {
    wait_until_loaded();
    // Counts add up over the test: after this event hud has 1 and the others 0, and after the
    // broadcast below hud has 2 and the others 1.
    ASSERT_TRUE(backend->emit_to("hud", "ping", Json{{"n", 1}}));
    for (const auto& label : kLabels) {
      EXPECT_EQ(run_task(label, {{"task", "count"}})["pings"], label == "hud" ? 1 : 0) << label;
    }
    // The "count" task is about to run a second time, and its first reports would otherwise be
    // returned.
    reports.clear();
    ASSERT_TRUE(backend->emit("ping", nullptr));
    for (const auto& label : kLabels) {
      EXPECT_EQ(run_task(label, {{"task", "count"}})["pings"], label == "hud" ? 2 : 1) << label;
    }
  });
}

TEST_F(GtkShell, PagesReachNoServerAndCannotLeaveTheApplicationsContent) {
  FakeHttpServer server;
  // The server would answer, so a fetch that fails was stopped on the page's side and not by a
  // dead address.
  server.reply("GET", "/", FakeReply{.status = 200, .headers = {{"Connection", "close"}}, .body = "hello"});
  run_with([&] {
    wait_until_loaded();
    const ParsedJson fetched = run_task("main", {{"task", "fetch"}, {"url", server.url("/")}});
    EXPECT_EQ(fetched["fetch"]["ok"], false) << fetched.dump();

    // WebKit itself refuses file: addresses to this page; the web address
    // after it is refused by the shell once the first attempt is over.
    auto refusals = [&] {
      return std::ranges::count(diag.lines(), std::string("[Quillora] window main refused to load a http: address\n"));
    };
    EXPECT_TRUE(backend->emit_to("main", "run", Json{{"task", "navigate"}, {"url", server.url("/")}}));
    // The first refusal must be logged before the next attempts, so that the count of 2 below can
    // only come from the last one.
    EXPECT_TRUE(eventually([&] { return refusals() == 1; }));
    EXPECT_TRUE(backend->emit_to("main", "run", Json{{"task", "navigate"}, {"url", "file:///etc/hostname"}}));
    EXPECT_TRUE(backend->emit_to("main", "run", Json{{"task", "navigate"}, {"url", server.url("/")}}));
    EXPECT_TRUE(eventually([&] { return refusals() == 2; }));
    // Still the same page, still answering.
    const ParsedJson alive = run_task("main", {{"task", "alive"}});
    EXPECT_TRUE(alive["href"].get<std::string>().starts_with("quillora://app/index.html")) << alive.dump();
  });
  // Checked after the shell has ended, so a request that arrived late would be seen too.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(GtkShell, BuiltInOperationsAreCheckedAgainstTheGrant) {
  run_with([&] {
    wait_until_loaded();
    const ParsedJson result = run_task("keymap", {{"task", "operations"}});
    EXPECT_EQ(result["write"]["ok"], true) << result.dump();
    EXPECT_EQ(result["file"]["error"], "opening file:///etc/hostname is not allowed");
    EXPECT_EQ(result["read"]["error"], "clipboard.read_text is not allowed");
    EXPECT_EQ(result["scale"]["value"], 1);
    EXPECT_EQ(result["move"]["ok"], true);

    // The closure runs on the shell's main thread while the driver polls, hence the lock on both
    // sides. It refers to these two locals, so the script must not leave before it has run; the
    // wait below sees to that.
    std::mutex mutex;
    std::optional<std::string> copied;
    ASSERT_TRUE(backend->post_to_main([&] {
      auto text = backend->clipboard_read_text();
      std::lock_guard lock(mutex);
      // A failed read is stored as its error text in brackets, so the wait still ends and the
      // comparison shows the reason.
      copied = text.value_or("(" + text.error() + ")");
    }));
    ASSERT_TRUE(eventually([&] {
      std::lock_guard lock(mutex);
      return copied.has_value();
    }));
    EXPECT_EQ(*copied, "copied");
  });
}

// The number of rectangles that take mouse input in the window. Zero means that clicks pass
// through everywhere; the count starts at -1 so that a query without an answer is not mistaken for
// that.
int input_rectangles(Display* display, ::Window window) {
  int count = -1;
  int ordering = 0;
  XRectangle* rectangles = XShapeGetRectangles(display, window, ShapeInput, &count, &ordering);
  if (rectangles) XFree(rectangles);
  return count;
}

TEST_F(GtkShell, APageKnowsItsWindowAndHearsOfItsMovesAndResizes) {
  run_with([&] {
    wait_until_loaded();
    EXPECT_EQ(run_task("keymap", {{"task", "label"}})["label"], "keymap");
    EXPECT_EQ(run_task("main", {{"task", "label"}})["label"], "main");
    reports.clear();
    // Shown first: without a compositor the transparent keyboard window is
    // not mapped until it is, and an unmapped window is never configured.
    ASSERT_TRUE(backend->post_to_main([&] {
      (void)backend->window("keymap")->show();
      (void)backend->window("keymap")->set_position({100, 50});
      (void)backend->window("keymap")->set_size({400, 140});
    }));
    // The window can pass through other positions first, so the latest report is looked at again
    // until it has the expected one. The same holds for the size below.
    EXPECT_TRUE(eventually([&] {
      const auto moved = reports.wait_for("keymap", "moved");
      return moved && moved->data["x"] == 100 && moved->data["y"] == 50;
    }));
    EXPECT_TRUE(eventually([&] {
      const auto resized = reports.wait_for("keymap", "resized");
      return resized && resized->data["width"] == 400 && resized->data["height"] == 140;
    }));
  });
}

TEST_F(GtkShell, ClickThroughLeavesTheHudAnEmptyInputShape) {
  // The hook must be set before run_with, which builds and runs the shell.
  backend->set_setup_hook([&]() -> ShellResult {
    // Without a compositor the HUD is mapped only once shown.
    (void)backend->window("hud")->show();
    return backend->window("hud")->set_ignore_cursor_events(true);
  });
  run_with([&] {
    wait_until_loaded();
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    ::Window hud = 0;
    ::Window main = 0;
    ASSERT_TRUE(eventually([&] { return (hud = find_window(display, "Quillora HUD")) != 0; }));
    ASSERT_TRUE(eventually([&] { return (main = find_window(display, "Quillora")) != 0; }));
    EXPECT_EQ(input_rectangles(display, hud), 0);
    // The main window is the control: it shows that the query can return rectangles, so the HUD's
    // zero has a meaning.
    EXPECT_GT(input_rectangles(display, main), 0);
    XCloseDisplay(display);
  });
}

// The defaults stand for a window that was not found.
struct Mapped {
  bool viewable = false;
  int width = 0;
  int height = 0;
};

// How the X server shows the window named `title` (GTK makes a hidden
// window of the same name too); not viewable when GTK has not even made it.
Mapped mapped(Display* display, const std::string& title) {
  ::Window root = 0;
  ::Window parent = 0;
  ::Window* children = nullptr;
  // Only direct children of the root window are searched, which finds top-level windows as long as
  // no window manager puts them inside frames of its own.
  unsigned count = 0;
  Mapped found;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return found;
  // The loop stops at the first viewable match. A hidden window of the same name is stored but
  // then replaced if a later match turns up.
  for (unsigned i = 0; i < count && !found.viewable; ++i) {
    char* name = nullptr;
    XWindowAttributes attributes;
    if (XFetchName(display, children[i], &name) && name) {
      if (title == name && XGetWindowAttributes(display, children[i], &attributes)) {
        found = {attributes.map_state == IsViewable, attributes.width, attributes.height};
      }
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

TEST_F(GtkShell, WithoutACompositorTransparentWindowsAreMappedOnlyOnceShown) {
  run_with([&] {
    wait_until_loaded();
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // Waiting for the main window first gives the check below its meaning: the shell has got as
    // far as mapping windows, and these four were left out.
    ASSERT_TRUE(eventually([&] { return mapped(display, "Quillora").viewable; }));
    for (const char* title : {"Quillora HUD", "Quillora Keymap", "Quillora Glow", "Quillora Suggestion"}) {
      EXPECT_FALSE(mapped(display, title).viewable) << title;
    }
    on_main_thread(*backend, [&] { (void)backend->window("keymap")->show(); });
    EXPECT_TRUE(eventually([&] { return mapped(display, "Quillora Keymap").viewable; }));
    on_main_thread(*backend, [&] { (void)backend->window("keymap")->hide(); });
    EXPECT_TRUE(eventually([&] { return !mapped(display, "Quillora Keymap").viewable; }));
    XCloseDisplay(display);
  });
}

// The sizes of the icons in the window's _NET_WM_ICON, as the task bar and
// the window switcher read them.
std::vector<long> icon_sizes(Display* display, ::Window window) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::vector<long> sizes;
  // The length is counted in 32-bit units. The seven expected icons need 90190 of them, far below
  // the 4194304 asked for, so the property arrives in one piece.
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), 0, 1 << 22, False,
                         XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
      data && format == 32) {
    // Xlib hands out 32-bit properties as an array of C long, even where a long has 64 bits, so
    // reading them as int would be wrong there.
    const auto* values = reinterpret_cast<const long*>(data);
    // Each icon is a width, a height and then one value per pixel. The 16 pixel icon takes 2 + 256
    // values, so the next one begins at index 258. Two values must be left for a header to be
    // read.
    for (unsigned long i = 0; i + 1 < count;) {
      const long width = values[i];
      const long height = values[i + 1];
      // Stops at anything that is not a square icon. It also keeps i moving forward, since a zero
      // or negative width never reaches the addition.
      if (width != height || width <= 0) break;
      sizes.push_back(width);
      i += 2 + static_cast<unsigned long>(width * height);
    }
  }
  if (data) XFree(data);
  return sizes;
}

TEST_F(GtkShell, EveryWindowShowsTheApplicationsIconInTheSizesDesktopsUse) {
  run_with([&] {
    wait_until_loaded();
    // The transparent windows are not mapped until they are shown, so all six are shown before
    // they are looked for.
    on_main_thread(*backend, [&] {
      for (const auto& label : kLabels) (void)backend->window(label)->show();
    });
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    for (const char* title : {"Quillora", "Quillora HUD", "Quillora Keymap", "Quillora Glow", "Quillora Suggestion",
                              "Quillora Quick"}) {
      ::Window window = 0;
      ASSERT_TRUE(eventually([&] { return (window = find_window(display, title)) != 0; })) << title;
      // The order counts as well as the set of sizes, because the list keeps the order in which
      // the property holds the icons.
      EXPECT_EQ(icon_sizes(display, window), (std::vector<long>{16, 24, 32, 48, 64, 128, 256})) << title;
    }
    XCloseDisplay(display);
  });
}

// The pixels at the window's four corners and at its middle, as the screen
// shows them.
struct CornerPixels {
  std::vector<unsigned long> corners;
  unsigned long middle = 0;
};

// Reads from the root window at the window's translated position, not from the window itself, so a
// cut-away corner yields whatever lies beneath. The window must be wholly on the screen, since the
// X server refuses an image that reaches outside it. Gives nullopt when the window or the image
// cannot be read.
std::optional<CornerPixels> corner_pixels(Display* display, ::Window window) {
  XWindowAttributes attributes{};
  int x = 0;
  int y = 0;
  ::Window child = 0;
  if (!XGetWindowAttributes(display, window, &attributes) ||
      !XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child)) {
    return std::nullopt;
  }
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, attributes.width, attributes.height, AllPlanes,
                            ZPixmap);
  if (!image) return std::nullopt;
  // The last pixel of a row or column has the index size minus one.
  const int right = attributes.width - 1;
  const int bottom = attributes.height - 1;
  CornerPixels pixels{{XGetPixel(image, 0, 0), XGetPixel(image, right, 0), XGetPixel(image, 0, bottom),
                       XGetPixel(image, right, bottom)},
                      XGetPixel(image, attributes.width / 2, attributes.height / 2)};
  // The image belongs to the caller; its pixels were copied out above.
  XDestroyImage(image);
  return pixels;
}

// The rectangles of the window's shape as the X server holds it (an
// unshaped window: one, the whole window).
std::vector<XRectangle> shape_rectangles(Display* display, ::Window window) {
  int count = 0;
  int ordering = 0;
  XRectangle* rectangles = XShapeGetRectangles(display, window, ShapeBounding, &count, &ordering);
  // With no rectangles both ends are null, which is a valid empty range.
  std::vector<XRectangle> shape(rectangles, rectangles + (rectangles ? count : 0));
  if (rectangles) XFree(rectangles);
  return shape;
}

// What the shape covers, as x, y, width, height; all zero for nothing.
std::array<int, 4> shape_bounds(Display* display, ::Window window) {
  // The smallest box around all rectangles. For (10,0) sized 80x10 and (0,10) sized 100x30, left
  // goes from 10 to 0, right from 90 to 100 and bottom from 10 to 40, which gives {0, 0, 100, 40}.
  const auto shape = shape_rectangles(display, window);
  if (shape.empty()) return {0, 0, 0, 0};
  int left = shape[0].x;
  int top = shape[0].y;
  int right = left;
  int bottom = top;
  for (const XRectangle& rectangle : shape) {
    // The explicit int is needed because the rectangle's coordinates are short, and std::min takes
    // two arguments of one type.
    left = std::min<int>(left, rectangle.x);
    top = std::min<int>(top, rectangle.y);
    right = std::max(right, rectangle.x + rectangle.width);
    bottom = std::max(bottom, rectangle.y + rectangle.height);
  }
  return {left, top, right - left, bottom - top};
}

TEST_F(GtkShell, WithoutACompositorThePillThePanelAndTheKeyboardAreCutToWhatTheyDraw) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  // A green desktop under the windows: what a corner shows where the window
  // is cut away.
  const int screen = DefaultScreen(display);
  XSetWindowAttributes desk{};
  // Keeps a window manager from framing or moving the window, so it covers the screen exactly.
  desk.override_redirect = True;
  desk.background_pixel = 0x00ff00;
  const ::Window desktop =
      XCreateWindow(display, DefaultRootWindow(display), 0, 0, DisplayWidth(display, screen),
                    DisplayHeight(display, screen), 0, CopyFromParent, InputOutput, CopyFromParent,
                    CWOverrideRedirect | CWBackPixel, &desk);
  XMapWindow(display, desktop);
  // The backdrop must stay beneath the application's windows, or the middle pixels would be green
  // as well.
  XLowerWindow(display, desktop);
  // Waits until the server has carried out the requests, so the backdrop is there before the shell
  // shows its windows on its own connection.
  XSync(display, False);

  // The program's own pages, which draw the rounded shapes.
  ASSERT_TRUE(backend->build(build_app_context()));
  // Uses its own driver thread instead of run_with, because run_with would build the shell with
  // the test pages.
  std::thread driver([&] {
    on_main_thread(*backend, [&] {
      (void)backend->window("main")->hide();
      (void)backend->window("popover")->set_position({40, 40});
      (void)backend->window("popover")->show();
      (void)backend->window("suggest")->set_size({120, 32});
      (void)backend->window("suggest")->set_position({400, 40});
      (void)backend->window("suggest")->show();
      (void)backend->window("keymap")->set_position({40, 300});
      (void)backend->window("keymap")->show();
    });
    // As the program does: the page is told what to draw, then the window is
    // put where it shows (until the page has loaded, again and again).
    int step = 0;
    // x alternates between one pixel to the right and the exact place (401, then 400), so each
    // call is a real move and not a repeat of the current position.
    const auto move = [&](const char* label, double x, double y) {
      on_main_thread(*backend, [&] { (void)backend->window(label)->set_position({x + (++step % 2), y}); });
    };
    // Pairs a window title with the action that makes its page draw. The quick panel draws by
    // itself, so its action is empty.
    const std::pair<const char*, std::function<void()>> windows[] = {
        {"Quillora Quick", [] {}},
        {"Quillora Suggestion",
         [&] {
           (void)backend->emit_to("suggest", "suggest-show",
                                  {{"seq", 1}, {"kind", "word"}, {"typed", "สวั"}, {"insert", "สดี"}, {"options", {"สดี"}}});
           move("suggest", 400, 40);
         }},
        {"Quillora Keymap",
         [&] {
           (void)backend->emit_to("keymap", "keymap-state", {{"visible", true}, {"shifted", false}, {"opacity", 1.0}});
           move("keymap", 40, 300);
         }},
    };
    for (const auto& [title, draw] : windows) {
      ::Window window = 0;
      ASSERT_TRUE(eventually([&] { return (window = find_window(display, title)) != 0; })) << title;
      // Each attempt asks for the drawing again, since an event sent before the page has loaded is
      // lost, and then leaves half a second for painting and cutting. It passes when the shape has
      // more than one rectangle, all four corners show the green backdrop, and the middle is
      // neither green nor black, so that an empty window does not count.
      const bool cut = eventually([&] {
        draw();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto pixels = corner_pixels(display, window);
        return pixels && shape_rectangles(display, window).size() > 1 &&
               std::ranges::all_of(pixels->corners, [](unsigned long pixel) { return pixel == 0x00ff00; }) &&
               pixels->middle != 0x00ff00 && pixels->middle != 0;
      });
      // Read once more for the failure message.
      const auto pixels = corner_pixels(display, window);
      EXPECT_TRUE(cut) << title << ": " << shape_rectangles(display, window).size() << " shape rectangles, corners "
                       << (pixels ? std::to_string(pixels->corners[0]) : "unreadable");
      (void)screenshot_colours(display, window, std::string("shaped_") + title + ".ppm");
    }
    ASSERT_TRUE(eventually([&] { return backend->request_exit(0).has_value(); }));
  });
  const auto code = backend->run({});
  driver.join();
  ASSERT_TRUE(code) << code.error();
  // The desktop window is removed only after the shell has stopped and the driver has been joined,
  // as both used the screen until then.
  XDestroyWindow(display, desktop);
  XCloseDisplay(display);
}

// A page that comes to draw less (a first frame drawn whole, a panel that
// shrinks) has its window cut to it, though nothing paints the window again.
TEST_F(GtkShell, WithoutACompositorAWindowWhosePageDrawsLessIsCutToIt) {
  run_with([&] {
    wait_until_loaded();
    on_main_thread(*backend, [&] { (void)backend->window("popover")->show(); });
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    ::Window window = 0;
    ASSERT_TRUE(eventually([&] { return (window = find_window(display, "Quillora Quick")) != 0; }));
    // A known cut first, then one that only takes pixels away.
    for (const auto& [width, height] : {std::pair{200, 100}, std::pair{100, 50}}) {
      (void)run_task("popover", {{"task", "corner"}, {"width", width}, {"height", height}});
      const std::array expected{0, 0, width, height};
      // Declared outside the wait so that the message can show the last shape seen.
      std::array<int, 4> bounds{};
      EXPECT_TRUE(eventually([&] { return (bounds = shape_bounds(display, window)) == expected; }))
          << width << "x" << height << " drawn, cut to " << bounds[2] << "x" << bounds[3] << " at " << bounds[0]
          << "," << bounds[1];
    }
    XCloseDisplay(display);
  });
}

// A text property of the window, as the window manager reads it; none when
// the window has none.
std::optional<std::string> text_property(Display* display, ::Window window, const char* name) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::optional<std::string> text;
  // The length of 1024 counts 32-bit units, so up to 4096 bytes are read. A missing property also
  // returns Success, but with format 0, and so stays nullopt. Any type is accepted, because text
  // may be stored as STRING or as UTF8_STRING.
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False, AnyPropertyType, &type,
                         &format, &count, &after, &data) == Success &&
      data && format == 8) {
    text = std::string(reinterpret_cast<const char*>(data), count);
  }
  if (data) XFree(data);
  return text;
}

// The mean brightness, 0 to 255, of the screen's pixels in the rectangle.
double brightness(Display* display, int x, int y, int width, int height, const std::filesystem::path& picture) {
  const auto pixels = screen_pixels(display, x, y, width, height, picture);
  double sum = 0;
  // Adds up red, green and blue, which is why the sum is divided by three times the pixel count. A
  // single pixel 0xff8000 gives 255 + 128 + 0 = 383, so about 127.7. Without pixels the result is
  // -1, outside the normal range.
  for (const unsigned long pixel : pixels) sum += ((pixel >> 16) & 0xff) + ((pixel >> 8) & 0xff) + (pixel & 0xff);
  return pixels.empty() ? -1 : sum / (3.0 * static_cast<double>(pixels.size()));
}

TEST_F(GtkShell, TheMainWindowSaysItsNameAndItsTitleBarFollowsTheApplicationsTheme) {
  run_with([&] {
    wait_until_loaded();
    // What screen readers read: the application's and the window's names,
    // and the title the title bar shows.
    std::string application;
    std::string window_name;
    std::string title;
    // GTK may be used only on its main thread. The strings it returns belong to its objects, so
    // they are copied into std::string before the closure ends.
    on_main_thread(*backend, [&] {
      const char* root = atk_object_get_name(atk_get_root());
      application = root ? root : "";
      GList* toplevels = gtk_window_list_toplevels();
      for (GList* item = toplevels; item; item = item->next) {
        GtkWindow* window = GTK_WINDOW(item->data);
        GtkWidget* bar = gtk_window_get_titlebar(window);
        // The main window is recognised by its header bar; top-level windows without one are
        // skipped.
        if (!bar || !GTK_IS_HEADER_BAR(bar)) continue;
        const char* name = atk_object_get_name(gtk_widget_get_accessible(GTK_WIDGET(window)));
        const char* shown = gtk_header_bar_get_title(GTK_HEADER_BAR(bar));
        window_name = name ? name : "";
        title = shown ? shown : "";
      }
      // Frees only the list. The windows in it still belong to GTK.
      g_list_free(toplevels);
    });
    EXPECT_EQ(application, "Quillora");
    EXPECT_EQ(window_name, "Quillora");
    EXPECT_EQ(title, "Quillora");

    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    ::Window main = 0;
    ASSERT_TRUE(eventually([&] { return (main = find_window(display, "Quillora")) != 0; }));
    int x = 0;
    int y = 0;
    ::Window child = 0;
    // Brightness is read from the screen, so the window's origin is needed in screen coordinates.
    ASSERT_TRUE(XTranslateCoordinates(display, main, DefaultRootWindow(display), 0, 0, &x, &y, &child));
    // Light, dark, and back to the desktop's (light here). The title bar's
    // left part is read, clear of its title and buttons.
    // The variant window managers read, for the frames they draw: "dark" or
    // none (GTK leaves it empty).
    struct Case {
      Json theme;
      std::string variant;
      bool dark;
    };
    for (const Case& c : {Case{"light", "", false}, Case{"dark", "dark", true}, Case{nullptr, "", false}}) {
      const std::string name = c.theme.is_null() ? "desktop" : c.theme.get<std::string>();
      // The "theme" task runs again for each case, and an old report would hide a refusal.
      reports.clear();
      EXPECT_EQ(run_task("main", {{"task", "theme"}, {"theme", c.theme}})["theme"]["ok"], true) << name;
      std::string variant;
      double shown = 0;
      // The variant and the colour change at different times, so both must be right in the same
      // attempt. The gap between 100 and 160 keeps a half-finished change from passing as light or
      // as dark.
      EXPECT_TRUE(eventually([&] {
        variant = text_property(display, main, "_GTK_THEME_VARIANT").value_or("");
        shown = brightness(display, x + 12, y + 12, 60, 20, "title_bar_" + name + ".ppm");
        return variant == c.variant && (c.dark ? shown < 100 : shown > 160);
      })) << name << ": variant " << variant << ", title bar brightness " << shown;
      (void)screenshot_colours(display, main, "main_window_" + name + ".ppm");
    }
    reports.clear();
    // An unknown theme must be refused with the list of accepted values, not ignored.
    EXPECT_EQ(run_task("main", {{"task", "theme"}, {"theme", "blue"}})["theme"]["error"],
              "app.set_theme needs a theme: \"dark\", \"light\" or null");
    XCloseDisplay(display);
  });
}

TEST_F(GtkShell, AFixedSizeWindowKeepsItsSizeWhateverItsPageHolds) {
  run_with([&] {
    wait_until_loaded();
    // The quick panel's page is 600 high.
    on_main_thread(*backend, [&] { (void)backend->window("popover")->show(); });
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // The size is watched only once the window is on the screen, as an unmapped one may not have
    // its final size.
    ASSERT_TRUE(eventually([&] { return mapped(display, "Quillora Quick").viewable; }));
    // A window that followed its page would grow within this time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    Mapped panel;
    // Success takes the full two seconds; the first other size ends the loop early and is then
    // reported by the checks below.
    do {
      panel = mapped(display, "Quillora Quick");
      if (panel.width != 312 || panel.height != 194) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    EXPECT_EQ(panel.width, 312);
    EXPECT_EQ(panel.height, 194);
    XCloseDisplay(display);
  });
}

// The web processes among this process's descendants.
std::vector<pid_t> web_processes() {
  // One pass over /proc records parent and name for each live process; a second pass climbs from
  // each web process towards this one. Going up the whole chain matters because a helper process
  // may stand in between.
  std::map<pid_t, pid_t> parent_of;
  std::map<pid_t, std::string> name_of;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Only the entries made of digits are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // A process can end between the listing and the read; it is then skipped.
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...
    const auto close = line.rfind(')');
    // The name may itself contain brackets, so it runs from the first opening to the last closing
    // one. From "42 (WebKitWebProces) S 17" the rest is "S 17", which gives state S and parent 17.
    const auto open = line.find('(');
    if (close == std::string::npos || open == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    // A killed process stays listed as a zombie until it is reaped, and must not be counted as
    // running.
    if (state == 'Z') continue;
    const pid_t pid = std::stoi(name);
    parent_of[pid] = parent;
    name_of[pid] = line.substr(open + 1, close - open - 1);
  }
  std::vector<pid_t> found;
  for (const auto& [pid, name] : name_of) {
    // The kernel keeps only 15 characters of a name, which cuts the last s off WebKitWebProcess.
    if (!name.starts_with("WebKitWebProces")) continue;
    // A parent that is not in the map reads as 0, which ends the climb just as reaching process 1
    // does.
    for (pid_t up = parent_of[pid]; up > 1; up = parent_of[up]) {
      if (up == ::getpid()) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

TEST_F(GtkShell, TheViewsShareOneWebProcessAndComeBackAfterItCrashes) {
  run_with([&] {
    wait_until_loaded();
    std::vector<pid_t> web;
    ASSERT_TRUE(eventually([&] { return (web = web_processes()).size() == 1; })) << web.size();
    // Cleared before the kill: the wait below must see new "loaded" reports, and clearing
    // afterwards could discard some of them.
    reports.clear();
    ASSERT_EQ(::kill(web.front(), SIGKILL), 0);
    wait_until_loaded();
    const pid_t crashed = web.front();
    // The process id must differ as well, so that the old process cannot be taken for its
    // replacement.
    EXPECT_TRUE(eventually([&] {
      web = web_processes();
      return web.size() == 1 && web.front() != crashed;
    })) << web.size();
    // Still one storage for all.
    run_task("main", {{"task", "store"}, {"value", "หลังจากนั้น"}});
    EXPECT_TRUE(stored_in("suggest", "หลังจากนั้น"));
  });
  // The log is checked after the shell has ended. Exactly one line per window shows that all views
  // noticed the crash and none was reloaded twice.
  for (const auto& label : kLabels) {
    EXPECT_EQ(std::ranges::count(diag.lines(), "[Quillora] the web page of window " + label +
                                                   " ended (crash); loading it again\n"),
              1)
        << label;
  }
}

// Whether the memory maps of process `pid` ("self" for this one) hold a file
// whose path contains `part`.
bool maps_file(const std::string& pid, std::string_view part) {
  // A maps file that cannot be opened has no lines and gives false.
  std::ifstream maps("/proc/" + pid + "/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

TEST_F(GtkShell, OnlyTheWebProcessLoadsTheGlDriver) {
  run_with([&] {
    wait_until_loaded();
    std::vector<pid_t> web;
    ASSERT_TRUE(eventually([&] { return (web = web_processes()).size() == 1; })) << web.size();
    // The positive check comes first: it shows that the name fits the driver in use, without which
    // the negative one below would prove nothing.
    EXPECT_TRUE(maps_file(std::to_string(web.front()), "_dri.so"));
    EXPECT_FALSE(maps_file("self", "_dri.so"));
  });
}

TEST_F(GtkShell, AnAddressOpensInTheDesktopsHandlerWithTheUsersEnvironment) {
  // The desktop's handler of a scheme of the test's own writes the address
  // and its environment.
  const auto opened = home.path() / "opened";
  const auto handler = home.path() / "handler.sh";
  // The script writes to a .part file and renames it at the end, so the file called opened appears
  // only when it is complete. The temporary stream closes at the end of this statement, before the
  // script can be started.
  std::ofstream(handler) << "#!/bin/sh\n{ echo \"$1\"; env; } > \"" << opened.string() << ".part\"\nmv \""
                         << opened.string() << ".part\" \"" << opened.string() << "\"\n";
  // A new file is not executable, and the desktop entry below runs the script directly.
  std::filesystem::permissions(handler, std::filesystem::perms::owner_all);
  const auto applications = home.path() / ".local" / "share" / "applications";
  std::filesystem::create_directories(applications);
  std::ofstream(applications / "quillora-test-handler.desktop")
      << "[Desktop Entry]\nType=Application\nName=Handler\nExec=" << handler.string()
      << " %u\nMimeType=x-scheme-handler/quillora-test;\n";
  std::filesystem::create_directories(home.path() / ".config");
  std::ofstream(home.path() / ".config" / "mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/quillora-test=quillora-test-handler.desktop\n";

  ASSERT_TRUE(backend->open_url("quillora-test:hello"));
  // The handler is a separate process, so its result is waited for.
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(opened); }));
  std::ifstream written(opened);
  // The first line is the address the handler was given; the lines after it are its environment.
  std::string line;
  std::getline(written, line);
  EXPECT_EQ(line, "quillora-test:hello");
  // The web engine's switches are this program's, not the handler's.
  ASSERT_NE(std::getenv("JSC_useJIT"), nullptr);
  while (std::getline(written, line)) EXPECT_FALSE(line.starts_with("JSC_useJIT=")) << line;
}

TEST_F(GtkShell, ATrayOnADesktopWithoutATraySaysSoOnce) {
  backend->set_setup_hook([&]() -> ShellResult {
    TraySpec spec;
    spec.id = "main-tray";
    spec.tooltip = "Quillora";
    // Creating the tray must succeed even where nothing can show it, since an error returned from
    // this hook would reach the shell's start.
    auto tray = backend->create_tray(std::move(spec));
    if (!tray) return std::unexpected(tray.error());
    return {};
  });
  run_with([] {});
  // The whole log is compared, so a second notice or any other message fails the test.
  EXPECT_EQ(diag.lines(), (std::vector<std::string>{
                              "[Quillora] no system tray on this desktop: the tray icon cannot be shown; start "
                              "Quillora again to bring back its main window\n"}));
}

TEST_F(GtkShell, LocalStorageIsSharedByTheViewsAndKeptAcrossARestart) {
  run_with([&] {
    wait_until_loaded();
    run_task("main", {{"task", "store"}, {"value", "ค่าที่เก็บ"}});
    EXPECT_TRUE(stored_in("hud", "ค่าที่เก็บ"));
    EXPECT_TRUE(stored_in("popover", "ค่าที่เก็บ"));
  });
  // The first backend is destroyed before the next one is created, so the two never use the
  // storage at once. The home directory stays, and with it the stored value.
  backend.reset();
  // Otherwise the "loaded" reports of the first run would satisfy the wait in the second.
  reports.clear();
  start_backend();
  run_with([&] {
    wait_until_loaded();
    EXPECT_TRUE(stored_in("hud", "ค่าที่เก็บ"));
  });
}

TEST_F(GtkShell, MonitorsAreReportedFromThePrimaryOne) {
  backend->set_setup_hook([&]() -> ShellResult {
    const auto primary = backend->primary_monitor();
    // Two levels are checked: whether the query worked, and whether there is a primary monitor at
    // all.
    EXPECT_TRUE(primary && *primary);
    if (primary && *primary) {
      EXPECT_EQ(**primary, (Monitor{0, 0, 1280, 1024, 1.0}));
    }
    const auto all = backend->available_monitors();
    EXPECT_TRUE(all && all->size() == 1);
    return {};
  });
  run_with([] {});
}

// Types on the virtual keyboard through an X connection separate from the shell's, so to the shell
// the keys come from outside. Grabs made on this connection last until the destructor closes it.
class KeyPresses {
 public:
  KeyPresses() : display_(XOpenDisplay(nullptr)) {}
  ~KeyPresses() { XCloseDisplay(display_); }
  Display* display() const { return display_; }

  // Presses the keys in the order given and releases them in reverse, so modifiers listed first
  // are held during the whole stroke of the last key.
  void tap(std::initializer_list<KeySym> chord) {
    for (const KeySym key : chord) XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), True, CurrentTime);
    for (auto key = std::rbegin(chord); key != std::rend(chord); ++key) {
      XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, *key), False, CurrentTime);
    }
    // Pushes the events out and waits until the server has handled them.
    XSync(display_, False);
  }
  bool num_lock_on() const {
    XkbStateRec state;
    XkbGetState(display_, XkbUseCoreKbd, &state);
    // Num Lock can sit on different modifier bits, so its mask is looked up for the current
    // keyboard.
    return (state.locked_mods & XkbKeysymToModifiers(display_, XK_Num_Lock)) != 0;
  }

 private:
  Display* display_;
};

TEST_F(GtkShell, AGrabbedShortcutFiresOncePerPressWithOrWithoutNumLock) {
  KeyPresses keys;
  ASSERT_NE(keys.display(), nullptr);
  // Another program holds Super+Shift+G.
  XGrabKey(keys.display(), XKeysymToKeycode(keys.display(), XK_g), Mod4Mask | ShiftMask,
           DefaultRootWindow(keys.display()), False, GrabModeAsync, GrabModeAsync);
  // The server must have this grab before the shell asks for the same keys, or the shell's own
  // grab could succeed.
  XSync(keys.display(), False);

  // The handler appends to the list while the driver thread reads its length, so both take the
  // lock.
  std::mutex mutex;
  std::vector<std::string> seen;
  backend->set_shortcut_handler([&](const Shortcut& shortcut, ShortcutState state) {
    std::lock_guard lock(mutex);
    seen.push_back(shortcut_text(shortcut) + (state == ShortcutState::Pressed ? " pressed" : " released"));
  });
  // Starts out as success, so the check at the end also fails if the hook never ran.
  ShellResult taken;
  backend->set_setup_hook([&]() -> ShellResult {
    // The failure is kept aside and not returned, so that only the second registration decides
    // whether the setup succeeds.
    taken = backend->register_shortcut(Shortcut{{.command = true, .shift = true}, "KeyG"});
    return backend->register_shortcut(Shortcut{{.command = true, .shift = true}, "KeyF"});
  });
  auto seen_count = [&] {
    std::lock_guard lock(mutex);
    return seen.size();
  };
  run_with([&] {
    wait_until_loaded();
    keys.tap({XK_Super_L, XK_Shift_L, XK_f});
    ASSERT_TRUE(eventually([&] { return seen_count() >= 2; }));
    keys.tap({XK_Num_Lock});
    // An X key grab matches one exact set of modifiers, so Num Lock must really be on before the
    // chord is sent, or the same case would be tested twice.
    ASSERT_TRUE(eventually([&] { return keys.num_lock_on(); }));
    keys.tap({XK_Super_L, XK_Shift_L, XK_f});
    ASSERT_TRUE(eventually([&] { return seen_count() >= 4; }));
    keys.tap({XK_Num_Lock});
    // Without Super it is not the shortcut.
    keys.tap({XK_Shift_L, XK_f});
    keys.tap({XK_Super_L, XK_Shift_L, XK_f});
    ASSERT_TRUE(eventually([&] { return seen_count() >= 6; }));
  });
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), "Super+Shift+G is taken by another program");
  // The driver has been joined and the loop has ended, so the list is read without the lock. Three
  // strokes give six entries; a second firing for one press would add more.
  EXPECT_EQ(seen, (std::vector<std::string>{"Super+Shift+F pressed", "Super+Shift+F released",
                                            "Super+Shift+F pressed", "Super+Shift+F released",
                                            "Super+Shift+F pressed", "Super+Shift+F released"}));
}

}  // namespace
}  // namespace quillora::testing
