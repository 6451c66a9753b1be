// A program started by a test, ended with the test. Its standard input and
// output can be piped so the test talks to it line by line.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quillora::testing {

class ChildProcess {
 public:
  // Starts `argv` (searched in PATH). With `piped`, the child's standard
  // input and output are pipes to this object; otherwise they go to
  // /dev/null. Stops the test on failure.
  explicit ChildProcess(std::vector<std::string> argv, bool piped = false);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Waits for the child to end and answers its exit status (-1 when it
  // was killed by a signal).
  int wait();
  // Closes the child's input, if piped, and gives it a while to end; then
  // ends it.
  void stop();

  bool write_line(const std::string& line);
  // The next line of the child's output, without its line feed; none when
  // none came within `patience` or the output ended.
  std::optional<std::string> read_line(std::chrono::milliseconds patience);

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string buffered_;
};

}  // namespace quillora::testing
