// Drives the program under test (program_host.cpp) as a user would: its
// pages are read through the host's commands, and clicked and typed into
// with XTest, as a mouse and keyboard would.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "desktop/x11/test_keyboard.h"
#include "support/child_process.h"

namespace quillora::testing {

inline constexpr auto kProgramPatience = std::chrono::seconds(60);

class ProgramDriver {
 public:
  // Starts `argv` (the host, or a copy of it, first).
  explicit ProgramDriver(std::vector<std::string> argv);

  // Sends a host command and answers its result; none when it failed (the
  // reason is kept in last_failure()).
  std::optional<std::string> command(const std::string& line);
  std::optional<ParsedJson> eval(const std::string& label, const std::string& expression);
  // Waits until `expression` is true in the page of `label`.
  bool wait_until(const std::string& label, const std::string& expression);
  // The text of the first element `selector` matches; none when none does.
  std::optional<std::string> text_of(const std::string& label, const std::string& selector);

  // A left click in the middle of the first element `selector` matches;
  // false when it is not on the screen.
  bool click(const std::string& label, const std::string& selector);
  // Types ASCII text with the US layout's keys.
  void type(const std::string& text);
  Keyboard& keyboard() { return keyboard_; }

  // The next line the process writes that is no answer to a command.
  std::optional<std::string> read_line();
  // Waits for the process to end; its exit status.
  int wait_for_exit() { return process_.wait(); }
  pid_t pid() const { return process_.pid(); }
  const std::string& last_failure() const { return last_failure_; }

 private:
  ChildProcess process_;
  Keyboard keyboard_;
  std::string last_failure_;
};

// The display's shown window titled `title`, or 0.
::Window shown_window(const std::string& title);

// Keeps a picture of the window titled `title` as `picture` in the working
// folder (the build tree) and answers its count of colours; 0 when it is
// not shown.
std::size_t keep_screenshot(const std::string& title, const std::filesystem::path& picture);

}  // namespace quillora::testing
