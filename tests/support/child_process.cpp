/*
 * Runs a program in a forked child and, when piped, exchanges lines with it over its standard
 * input and output. pid_ stays positive only while the child is still to be reaped, and wait() and
 * stop() both rely on that, so either may be called again and the destructor can always call
 * stop().
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace quillora::testing {

ChildProcess::ChildProcess(std::vector<std::string> argv, bool piped) {
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  if (piped) {
    // Close-on-exec drops the child's spare pipe ends, while the dup2 copies on 0 and 1 survive.
    // Otherwise the child would hold a write end of its own input and never see it close.
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  }
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    // The child goes with the test, however that ends.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(piped ? in[0] : null, STDIN_FILENO);
    ::dup2(piped ? out[1] : null, STDOUT_FILENO);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  // This catches a failed fork only. A program that cannot be executed shows up later, as exit
  // status 127 from wait().
  EXPECT_GT(pid_, 0) << "cannot start " << argv.front();
  if (piped) {
    ::close(in[0]);
    ::close(out[1]);
    to_child_ = in[1];
    from_child_ = out[0];
  }
}

ChildProcess::~ChildProcess() {
  stop();
  if (to_child_ >= 0) ::close(to_child_);
  if (from_child_ >= 0) ::close(from_child_);
}

int ChildProcess::wait() {
  if (pid_ <= 0) return -1;
  int status = 0;
  ::waitpid(pid_, &status, 0);
  // Once reaped, the number may be given to another process, so it must not be signalled or waited
  // for again.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::stop() {
  // Also keeps -1 away from kill, which would take it as every process the user may signal.
  if (pid_ <= 0) return;
  if (to_child_ >= 0) {
    // A child that reads its input ends by itself when it closes, and may
    // say goodbye to the buses it joined: a while for that first.
    ::close(to_child_);
    // Keeps the destructor from closing the same descriptor twice.
    to_child_ = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ::kill(pid_, SIGTERM);
  wait();
}

bool ChildProcess::write_line(const std::string& line) {
  const std::string data = line + "\n";
  return ::write(to_child_, data.data(), data.size()) == static_cast<ssize_t>(data.size());
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    // Looks in the buffer before the clock, so a line already received is returned even with no
    // patience left. After a chunk "a\nb\nc", two calls give "a" and "b" without reading, and "c"
    // stays until its line feed arrives.
    if (const auto end = buffered_.find('\n'); end != std::string::npos) {
      std::string line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fd{from_child_, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char chunk[4096];
    const ssize_t got = ::read(from_child_, chunk, sizeof chunk);
    if (got <= 0) return std::nullopt;
    buffered_.append(chunk, static_cast<std::size_t>(got));
  }
}

}  // namespace quillora::testing
