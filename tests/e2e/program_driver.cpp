#include "e2e/program_driver.h"

#include <sstream>

#include "app/app_context.h"
#include "support/eventually.h"
#include "support/screenshot.h"
#include "support/x11_windows.h"

namespace quillora::testing {
namespace {

// An expression that gives the element's screen-independent box in the page.
std::string box_of(const std::string& selector) {
  const std::string quoted = ParsedJson(selector).dump();
  return "(() => { const e = document.querySelector(" + quoted +
         "); if (!e) return null; const r = e.getBoundingClientRect();"
         " return r.width > 0 && r.height > 0 ? [r.x + r.width / 2, r.y + r.height / 2] : null; })()";
}

// A connection on which a window the program closes between listing the
// windows and asking for their names is not an error of the test.
Display* open_display() {
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  return XOpenDisplay(nullptr);
}

// Whether the screen shows `window` at (x, y): the point is in it and in
// the shape of each window on the way down from the root, as the server
// finds the window a click goes to.
bool shows_at(Display* display, ::Window window, int x, int y) {
  const ::Window root = DefaultRootWindow(display);
  for (::Window current = root; current != 0;) {
    if (current == window) return true;
    int inner_x = 0;
    int inner_y = 0;
    ::Window child = 0;
    if (!XTranslateCoordinates(display, root, current, x, y, &inner_x, &inner_y, &child)) return false;
    current = child;
  }
  return false;
}

}  // namespace

ProgramDriver::ProgramDriver(std::vector<std::string> argv) : process_(std::move(argv), true) {}

std::optional<std::string> ProgramDriver::command(const std::string& line) {
  if (!process_.write_line(line)) {
    last_failure_ = "the program is gone";
    return std::nullopt;
  }
  for (;;) {
    const auto reply = process_.read_line(std::chrono::duration_cast<std::chrono::milliseconds>(kProgramPatience));
    if (!reply) {
      last_failure_ = "no answer to " + line;
      return std::nullopt;
    }
    if (reply->starts_with("= ")) return reply->substr(2);
    if (reply->starts_with("! ")) {
      last_failure_ = reply->substr(2);
      return std::nullopt;
    }
    last_failure_ = "unexpected output: " + *reply;
    return std::nullopt;
  }
}

std::optional<ParsedJson> ProgramDriver::eval(const std::string& label, const std::string& expression) {
  auto answer = command("eval " + label + " " + expression);
  if (!answer) return std::nullopt;
  auto value = parse_json(*answer);
  if (!value) last_failure_ = "not JSON: " + *answer;
  return value;
}

bool ProgramDriver::wait_until(const std::string& label, const std::string& expression) {
  return eventually([&] { return eval(label, "Boolean(" + expression + ")") == ParsedJson(true); }, kProgramPatience);
}

std::optional<std::string> ProgramDriver::text_of(const std::string& label, const std::string& selector) {
  const auto text = eval(label, "document.querySelector(" + ParsedJson(selector).dump() + ")?.textContent ?? null");
  if (!text || !text->is_string()) return std::nullopt;
  return text->get<std::string>();
}

bool ProgramDriver::click(const std::string& label, const std::string& selector) {
  std::string title;
  for (const WindowConfig& window : build_app_context().windows) {
    if (window.label == label) title = window.title;
  }
  Display* display = open_display();
  if (!display) return false;
  // A user clicks what the screen shows: a window cut to what its page
  // draws shows nothing, and takes no click, until its page is painted, and
  // the element may move while the page settles.
  int x = 0;
  int y = 0;
  const bool shown = eventually(
      [&] {
        const auto centre = eval(label, box_of(selector));
        const auto origin = centre && centre->is_array() ? command("origin " + label) : std::nullopt;
        if (!origin) return false;
        std::istringstream(*origin) >> x >> y;
        x += static_cast<int>((*centre)[0].get<double>());
        y += static_cast<int>((*centre)[1].get<double>());
        const ::Window window = find_window(display, title);
        return window != 0 && shows_at(display, window, x, y);
      },
      kProgramPatience);
  XCloseDisplay(display);
  if (!shown) return false;
  keyboard_.move_pointer(x, y);
  keyboard_.click(1);
  return true;
}

void ProgramDriver::type(const std::string& text) {
  // The printable ASCII keysyms are the characters' own codes.
  for (const char c : text) keyboard_.press(static_cast<KeySym>(static_cast<unsigned char>(c)));
}

std::optional<std::string> ProgramDriver::read_line() {
  return process_.read_line(std::chrono::duration_cast<std::chrono::milliseconds>(kProgramPatience));
}

::Window shown_window(const std::string& title) {
  Display* display = open_display();
  if (!display) return 0;
  const ::Window window = find_window(display, title);
  XCloseDisplay(display);
  return window;
}

std::size_t keep_screenshot(const std::string& title, const std::filesystem::path& picture) {
  Display* display = open_display();
  if (!display) return 0;
  const ::Window window = find_window(display, title);
  const std::size_t colours = window ? screenshot_colours(display, window, picture) : 0;
  XCloseDisplay(display);
  return colours;
}

}  // namespace quillora::testing
