// Reading and changing the focused text of other applications through the
// accessibility bus (AT-SPI 2). Offsets and lengths are UTF-16 units, as the
// typing integration counts them; the bus counts characters.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "desktop/desktop.h"
#include "runtime/clock.h"

namespace quillora::atspi {

// Ranges in UTF-16 units and screen rectangles, as the desktop seam has them.
using quillora::ReplaceOutcome;
using quillora::ScreenRect;
using quillora::TextRange;

// An element of another application, with what is known of it when found.
struct Element {
  // The application's name on the accessibility bus and the element's
  // object path there; empty when there is no element.
  std::string bus_name;
  std::string path;
  pid_t pid = 0;
  // A password field, or an element whose role could not be read: its text
  // is never read.
  bool secure = false;
  bool multi_line = false;
  // The user types into it.
  bool editable = false;
  // A terminal: what is typed there goes to the program running in it.
  bool terminal = false;
};

// Where an element's UTF-16 offsets are counted from. Counting from the
// start of its text would read all of it up to the caret, which may be
// megabytes: units are counted exactly only for the kTextWindow characters
// before the selection and as many after them, one per character elsewhere.
// Offsets that are compared or passed back must be counted from one base:
// the first call given an unset base sets it; without one, each call
// chooses its own.
struct UnitBase {
  std::optional<std::int32_t> character;
};
using quillora::kTextWindow;

// The application did not answer where its focus is.
struct FocusUnanswered {};

class Accessibility {
 public:
  // None when the accessibility bus does not answer within `timeout`, which
  // also bounds every later call. Any thread may call at any time.
  static std::unique_ptr<Accessibility> connect(Duration timeout);
  ~Accessibility();
  Accessibility(const Accessibility&) = delete;
  Accessibility& operator=(const Accessibility&) = delete;

  // The time-out of each call into another application.
  void set_timeout(Duration timeout);

  // The element with the keyboard focus in the application with process
  // id `pid`, or in whichever application has an active window when `pid`
  // is 0; none when it shows none. Unanswered when no application with
  // process id `pid` is on the bus, or when it does not answer or its tree
  // cannot be searched within the time-out.
  std::expected<std::optional<Element>, FocusUnanswered> focused_element(pid_t pid);
  // Whether the element is a password field now, or its role cannot be
  // read: a field may become one after it was found.
  bool is_secure(const Element& element);
  // Whether the element still has the keyboard focus: one call, where
  // finding the focused element walks the application's tree. None when
  // the application did not answer.
  std::optional<bool> has_focus(const Element& element);

  // The selection; with nothing selected its length is 0 and its location
  // is the caret.
  std::optional<TextRange> selected_range(const Element& element, UnitBase* base = nullptr);
  // The text of `range`; none for a secure element.
  std::optional<std::string> text_in_range(const Element& element, TextRange range, UnitBase* base = nullptr);
  // The screen rectangle that holds the characters of `range`.
  std::optional<ScreenRect> bounds_for_range(const Element& element, TextRange range, UnitBase* base = nullptr);
  // Selects `range`; with length 0 moves the caret there.
  bool set_selected_range(const Element& element, TextRange range, UnitBase* base = nullptr);
  // Replaces the characters right before the caret, while they are
  // `expected` and nothing is selected, through the element's own editable
  // text (delete and insert at character offsets, no key involved), then
  // reads back what came out and puts the caret after the new text. The
  // caller keeps the user's keys away meanwhile.
  ReplaceOutcome replace_before_caret(const Element& element, const std::u32string& expected,
                                      const std::u32string& replacement);
  // The element's own rectangle on screen.
  std::optional<ScreenRect> frame(const Element& element);

 private:
  class Bus;
  explicit Accessibility(std::unique_ptr<Bus> bus);
  Duration timeout() const;

  std::unique_ptr<Bus> bus_;
  std::atomic<int> timeout_ms_{0};
};

}  // namespace quillora::atspi
