#include "app/exit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "app/app.h"
#include "base/files.h"

namespace quillora {
namespace {

constexpr int kExitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The handler may only write to this pipe; the runtime's thread reads it.
int signal_pipe_write_end = -1;

void on_exit_signal(int signal_number) {
  const int saved = errno;
  const char byte = static_cast<char>(signal_number);
  (void)!::write(signal_pipe_write_end, &byte, 1);
  errno = saved;
}

}  // namespace

std::expected<void, std::string> route_exit_signals(Runtime& runtime, const AppHandle& app) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected("cannot make a pipe: " + system_error_text(errno));
  // A full pipe already holds a request to quit.
  ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
  const int read_end = ends[0];
  auto started = runtime.start_detached_thread([app, read_end] {
    char byte = 0;
    for (;;) {
      const ssize_t got = ::read(read_end, &byte, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;
      app.with_app([](App& running) { running.quit(0); });
    }
  });
  if (!started) {
    ::close(ends[0]);
    ::close(ends[1]);
    return std::unexpected("cannot start the exit signals' thread: " + started.error());
  }
  signal_pipe_write_end = ends[1];
  struct sigaction action{};
  action.sa_handler = &on_exit_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal_number : kExitSignals) {
    if (::sigaction(signal_number, &action, nullptr) != 0) {
      return std::unexpected("cannot handle signal " + std::to_string(signal_number) + ": " + system_error_text(errno));
    }
  }
  return {};
}

}  // namespace quillora
