// The desktop's clipboard (the CLIPBOARD selection): text written from any
// thread by way of the GTK main loop and read on a connection of its own,
// bounded in time and size, and a count of the changes of its owner, which
// moves whenever a program (this one included) writes to it or its owner
// goes away.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "desktop/desktop.h"
#include "desktop/x11/x_display.h"
#include "runtime/clock.h"
#include "runtime/runtime.h"

namespace quillora::x11 {

// Runs a task on the GTK main loop; false when the loop is gone.
using PostToMain = std::function<bool(Task)>;

class Clipboard {
 public:
  // On the main thread, after GTK is initialised on an X11 display.
  static std::unique_ptr<Clipboard> create(PostToMain post_to_main, Clock& clock);
  // On the main thread.
  ~Clipboard();
  Clipboard(const Clipboard&) = delete;
  Clipboard& operator=(const Clipboard&) = delete;

  // How long a read waits for the clipboard's owner: as long as a copy
  // waits for the clipboard to change.
  static constexpr Duration kReadLimit = std::chrono::milliseconds(250);

  // The clipboard's text; none when it holds none, its owner did not give
  // it within kReadLimit, or it is larger than kMaxClipboardTextBytes (not
  // even read then). Not on the main thread: while this program owns the
  // clipboard, the main loop gives its text.
  std::optional<std::string> read_text();
  // Takes the clipboard with `text`; false when the display refused or the
  // main loop is gone.
  // The program stays the owner (and the text stays available) until
  // another program takes the clipboard.
  bool write_text(std::string text);
  std::int64_t change_count() const { return change_count_; }

  // Waits until another program has fetched the text written last, at most
  // `limit`; false when none did. Restoring the previous text before the
  // program pasting into has fetched the new one would paste the old.
  bool wait_until_fetched(Duration limit);

  struct Impl;

 private:
  Clipboard(PostToMain post_to_main, Clock& clock, DisplayPtr reader);

  PostToMain post_to_main_;
  Clock& clock_;
  // The reads' own connection, one read at a time.
  std::mutex reader_mutex_;
  DisplayPtr reader_;
  std::atomic<std::int64_t> change_count_{0};
  std::atomic<std::uint64_t> written_{0};
  // Shared with the offers, which may outlive this object on the clipboard.
  std::shared_ptr<std::atomic<std::uint64_t>> fetched_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  int xfixes_event_base_ = 0;
  // The last change seen (kind, owner, time); main thread only.
  std::array<unsigned long, 3> last_change_{};
};

}  // namespace quillora::x11
