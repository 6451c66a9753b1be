#include "e2e/program_driver.h"

#include <sstream>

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
  std::optional<ParsedJson> centre;
  if (!eventually([&] { return (centre = eval(label, box_of(selector))) && centre->is_array(); }, kProgramPatience)) {
    return false;
  }
  const auto origin = command("origin " + label);
  if (!origin) return false;
  int x = 0;
  int y = 0;
  std::istringstream(*origin) >> x >> y;
  keyboard_.move_pointer(x + static_cast<int>((*centre)[0].get<double>()),
                         y + static_cast<int>((*centre)[1].get<double>()));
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
