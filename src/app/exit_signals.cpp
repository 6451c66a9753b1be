#include "app/exit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <charconv>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/signal_relay.h"
#include "base/diag.h"
#include "base/files.h"

namespace quillora {
namespace {

// The handler may only write to this pipe; the runtime's thread reads it.
int signal_pipe_read_end = -1;
int signal_pipe_write_end = -1;

// The thread that starts the program, with the exit signals blocked.
pid_t starting_thread = -1;

// A thread a library started before main (the JavaScript engine's) does not
// block the exit signals: one it takes goes to the starting thread, which
// holds it for the relay, also across the relay's exec.
void hand_to_starting_thread(int signal_number) {
  const int saved = errno;
  ::syscall(SYS_tgkill, ::getpid(), starting_thread, signal_number);
  errno = saved;
}

void on_exit_signal(int signal_number) {
  const int saved = errno;
  const char byte = static_cast<char>(signal_number);
  (void)!::write(signal_pipe_write_end, &byte, 1);
  errno = saved;
}

std::expected<void, std::string> handle_exit_signals(void (*handler)(int)) {
  if (!handle_exit_signals_not_ignored(handler)) {
    return std::unexpected("cannot handle the exit signals: " + system_error_text(errno));
  }
  return {};
}

// The relay's process id the marker names, when it is one.
std::optional<pid_t> marked_relay(std::string_view marker) {
  pid_t relay = 0;
  const auto [end, error] = std::from_chars(marker.data(), marker.data() + marker.size(), relay);
  if (error != std::errc{} || end != marker.data() + marker.size() || relay <= 1) return std::nullopt;
  return relay;
}

}  // namespace

std::optional<int> run_in_own_process_group(char** argv) {
  // First: how the process was started (the signals it ignores, its mask).
  hold_signals_from_the_start();
  sigset_t held = exit_signal_set();
  sigaddset(&held, SIGTSTP);
  if (const char* marker = std::getenv(kOwnGroupVariable)) {
    // Only the relay that started this process may say it runs in a group of
    // its own; a marker left in the environment by anything else would make
    // a terminal's Ctrl+C, or the relay's end, miss the program.
    const std::optional<pid_t> relay = marked_relay(marker);
    if (!relay || ::getppid() != *relay) {
      log_line(std::string("Quillora does not start: ") + kOwnGroupVariable + "=" + marker +
               " in its environment does not name the process that started it (left over from an earlier run, "
               "or that process has ended). Unset it and start Quillora again.");
      return 1;
    }
    // The relay held them back until the handlers are here.
    if (auto caught = catch_exit_signals(); !caught) log_line(caught.error());
    // A relay that is killed outright passes nothing on: its end is the
    // program's exit signal.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::pthread_sigmask(SIG_UNBLOCK, &held, nullptr);
    // Killed before the line above took effect.
    if (::getppid() != *relay) ::raise(SIGTERM);
    return std::nullopt;
  }
  // Held back until each side has its handlers: none is lost or ends a
  // process meanwhile; a Ctrl+Z waits for the relay, which stops the program
  // with itself. The program is a new process of this executable, not a
  // fork: libraries may already run threads whose locks a fork would copy
  // held.
  ::pthread_sigmask(SIG_BLOCK, &held, nullptr);
  starting_thread = ::gettid();
  (void)handle_exit_signals(&hand_to_starting_thread);
  // The file's own name, so the program's process bears it; the link itself
  // when the file is gone (replaced by an update meanwhile).
  std::error_code error;
  std::string executable = std::filesystem::read_symlink("/proc/self/exe", error).string();
  if (error || executable.ends_with(" (deleted)")) executable = "/proc/self/exe";
  const pid_t child = start_in_own_process_group(executable.c_str(), argv);
  if (child < 0) {
    log_line("cannot start the program in a process group of its own: " + system_error_text(-child));
    if (auto caught = catch_exit_signals(); !caught) log_line(caught.error());
    const sigset_t mask_at_start = signal_mask_at_start();
    ::pthread_sigmask(SIG_SETMASK, &mask_at_start, nullptr);
    return std::nullopt;
  }
  // The relay holds none of the program's libraries where its small
  // executable lies beside this one; the signals stay held back meanwhile.
  const std::string relay = (std::filesystem::path(executable).parent_path() / "quillora-relay").string();
  const std::string program = std::to_string(child);
  char* const relay_argv[] = {const_cast<char*>("quillora-relay"), const_cast<char*>(program.c_str()), nullptr};
  if (executable != "/proc/self/exe") ::execv(relay.c_str(), relay_argv);
  return relay_exit_signals_to(child);
}

std::expected<void, std::string> catch_exit_signals() {
  if (signal_pipe_write_end >= 0) return {};
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected("cannot make a pipe: " + system_error_text(errno));
  // A full pipe already holds a request to quit.
  ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
  signal_pipe_read_end = ends[0];
  signal_pipe_write_end = ends[1];
  if (auto handled = handle_exit_signals(&on_exit_signal); !handled) {
    (void)handle_exit_signals_not_ignored(SIG_DFL);
    return handled;
  }
  return {};
}

std::expected<void, std::string> route_exit_signals(Runtime& runtime, const AppHandle& app) {
  if (auto caught = catch_exit_signals(); !caught) return caught;
  const int read_end = signal_pipe_read_end;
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
    (void)handle_exit_signals_not_ignored(SIG_DFL);
    return std::unexpected("cannot start the exit signals' thread: " + started.error());
  }
  return {};
}

}  // namespace quillora
