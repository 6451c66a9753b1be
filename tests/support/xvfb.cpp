#include "support/xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace quillora::testing {

void XvfbEnvironment::SetUp() {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  server_ = ::fork();
  ASSERT_GE(server_, 0);
  if (server_ == 0) {
    // The server goes with the test binary, however that ends.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::close(pipe_fds[0]);
    const std::string fd = std::to_string(pipe_fds[1]);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
    }
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
             "-noreset", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  // The server writes its display number once it accepts connections.
  std::string number;
  char c = 0;
  while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(pipe_fds[0]);
  ASSERT_FALSE(number.empty()) << "Xvfb did not start (is the xvfb package installed?)";
  ::setenv("DISPLAY", (":" + number).c_str(), 1);
  // No accessibility bus or session bus is needed by the tests.
  ::setenv("NO_AT_BRIDGE", "1", 1);
}

void XvfbEnvironment::TearDown() {
  if (server_ <= 0) return;
  ::kill(server_, SIGTERM);
  int status = 0;
  ::waitpid(server_, &status, 0);
  server_ = -1;
}

}  // namespace quillora::testing
